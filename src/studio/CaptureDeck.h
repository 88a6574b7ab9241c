#pragma once
// The band across the top of the studio window. Full (104 high, on the History screen): the record button,
// the headline and the meta line, the level meter and the week's figures. Compact (40 high): the status
// dot, the phase word, the meta line and the start chord's hint. Both on surface2 with a radial accent glow
// near the top-left corner and a hairline at the bottom. The widget maps CaptureDeckModel onto the kit.

#include "studio/CaptureDeckModel.h"

#include <QWidget>

namespace parlane {

class DeckStats;
class DeckWaveform;
class KeyCap;
class KitText;
class MetaText;
class MicButton;

class CaptureDeck : public QWidget {
    Q_OBJECT
public:
    CaptureDeck(bool isFull, platform::ModelContainer& container, RecordingCoordinator& coordinator,
                ModelRegistry& registry, platform::HotKeyKit& hotKeys, CaptureDeckModel::Services services,
                QWidget* parent = nullptr);

    bool isFull() const { return isFull_; }
    CaptureDeckModel& model() { return model_; }

    // The parts, for tests (null where this form of the deck has none).
    MicButton* micButton() const { return mic_; }
    KitText* headline() const { return headline_; }
    MetaText* metaLine() const { return meta_; }
    DeckWaveform* waveform() const { return waveform_; }
    DeckStats* stats() const { return stats_; }
    QWidget* statusDot() const { return dot_; }
    KitText* phaseWord() const { return phaseWord_; }
    QWidget* hint() const { return hint_; }
    MetaText* hintWord() const { return hintWord_; }
    KeyCap* keyCap() const { return keyCap_; }

    static constexpr int kFullHeight = 104;
    static constexpr int kCompactHeight = 40;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Coming back to the window reads the start chord again: the program that held it may have let it go.
    bool event(QEvent* event) override;

private:
    void buildFull();
    void buildCompact();
    void render();
    void renderLevels(bool liveChanged);

    bool isFull_;
    CaptureDeckModel model_;
    MicButton* mic_ = nullptr;
    KitText* headline_ = nullptr;
    MetaText* meta_ = nullptr;
    DeckWaveform* waveform_ = nullptr;
    DeckStats* stats_ = nullptr;
    QWidget* dot_ = nullptr;
    KitText* phaseWord_ = nullptr;
    QWidget* hint_ = nullptr;
    MetaText* hintWord_ = nullptr;
    KeyCap* keyCap_ = nullptr;
    bool shownLive_ = false;
};

} // namespace parlane
