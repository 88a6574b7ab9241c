#pragma once
// A downloadable model's licence and maker in one upper-cased line, with "Acknowledgements", which asks the
// studio to show the Acknowledgements screen on that model's entry.

#include "catalog/ModelManifest.h"

#include <QString>
#include <QWidget>

namespace parlane {

class MetaText;
class StudioButton;

class LicenseLine : public QWidget {
    Q_OBJECT
public:
    explicit LicenseLine(const ManifestModel& model, QWidget* parent = nullptr);

    // "<SPDX> · <CREATOR>".
    static QString text(const ManifestModel& model);
    // Posts the show-screen notification for "Acknowledgements" and the entry `modelID`.
    static void openAcknowledgements(const std::string& modelID);

    MetaText* line() const { return line_; }
    StudioButton* button() const { return button_; }

private:
    MetaText* line_;
    StudioButton* button_;
};

} // namespace parlane
