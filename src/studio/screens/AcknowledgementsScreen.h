#pragma once
// The Acknowledgements screen: the credited models and libraries in two sections, and the chosen entry's
// pane with its crumb, summary, required notice, licence text and figures, and the Source and License
// buttons. The widget maps AcknowledgementsScreenModel onto the kit; the pane is rebuilt only when the chosen
// entry's id changes.

#include "studio/screens/AcknowledgementsScreenModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>

namespace parlane {

class DataRowSource;
class ListColumn;
class ListRows;
class SectionLabel;
class NoticeBlock;
class LicenseTextBlock;
class PaneCrumb;
class PaneHost;
class PaneStats;
class PaneToolbarTitle;
class StudioButton;
class StudioNote;

class AcknowledgementsScreen : public QWidget {
    Q_OBJECT
public:
    // The credits from `loader`, the licence texts from `cache`; links open through `webAddresses`.
    AcknowledgementsScreen(platform::WebAddressOpener& webAddresses, AcknowledgementsScreenModel::Loader loader,
                           LicenseText::Cache& cache, QWidget* parent = nullptr);

    AcknowledgementsScreenModel& model() { return model_; }
    // The notice of an address no program could open, while it is up.
    QMessageBox* unopenedNotice() const { return unopenedNotice_; }
    ListColumn* listColumn() const { return list_; }
    SectionLabel* sectionLabel(Acknowledgement::Kind kind) const { return sections_.at(kind).label; }
    ListRows* rows(Acknowledgement::Kind kind) const { return sections_.at(kind).rows; }
    PaneHost* paneHost() const { return host_; }

    // The pane's parts, for tests (null where the pane has none).
    struct Pane {
        PaneToolbarTitle* title = nullptr;
        StudioButton* source = nullptr;
        StudioButton* license = nullptr;
        PaneCrumb* crumb = nullptr;
        StudioNote* summary = nullptr;
        NoticeBlock* notice = nullptr;
        LicenseTextBlock* licenseText = nullptr;
        NoticeBlock* missingText = nullptr;
        PaneStats* stats = nullptr;
    };
    const Pane& pane() const { return pane_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Section {
        SectionLabel* label = nullptr;
        DataRowSource* source = nullptr;
        ListRows* rows = nullptr;
        std::vector<Acknowledgement> shown;
    };

    void render();
    void renderList();
    void renderPane();
    void renderNotice();
    QWidget* makePane(const Acknowledgement& entry);
    QWidget* makeEmptyPane();

    AcknowledgementsScreenModel model_;
    ListColumn* list_;
    std::map<Acknowledgement::Kind, Section> sections_;
    PaneHost* host_;
    Pane pane_;
    QPointer<QMessageBox> unopenedNotice_;
};

} // namespace parlane
