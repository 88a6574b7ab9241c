#include "catalog/ModelDownloadService.h"
#include "catalog/ModelRegistry.h"
#include "catalog/ModelStoreViewModel.h"
#include "dictation/TranscriptionService.h"
#include "dictation/TranscriptionSpeechModels.h"
#include "polish/ApplePolishService.h"
#include "polish/PolishService.h"
#include "polish/TranscriptNormalizer.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Parlane");
    QApplication::setOrganizationName("quorvale");

    // Owned here so that its transfer threads end inside main, before static destruction.
    parlane::ModelDownloadService downloads(parlane::ModelRegistry::shared());
    parlane::ModelDownloadService::setShared(&downloads);
    parlane::PolishService polish(parlane::ModelRegistry::shared());
    parlane::PolishService::setShared(&polish);
    parlane::ApplePolishService applePolish;
    parlane::ApplePolishService::setShared(&applePolish);
    parlane::TranscriptNormalizer normalizer;
    parlane::TranscriptNormalizer::setShared(&normalizer);
    struct ClearShared {
        ~ClearShared()
        {
            parlane::TranscriptNormalizer::setShared(nullptr);
            parlane::ApplePolishService::setShared(nullptr);
            parlane::PolishService::setShared(nullptr);
            parlane::ModelDownloadService::setShared(nullptr);
        }
    } clearShared;
    // The transcription service, and its part the models state uses for speech models.
    parlane::TranscriptionService transcription;
    parlane::TranscriptionService::setShared(&transcription);
    parlane::TranscriptionSpeechModels speechModels(transcription);
    parlane::SpeechModelService::setShared(&speechModels);
    struct ClearTranscription {
        ~ClearTranscription()
        {
            parlane::SpeechModelService::setShared(nullptr);
            parlane::TranscriptionService::setShared(nullptr);
        }
    } clearTranscription;
    // The models state holds the download service and the speech models, so it goes first.
    parlane::ModelStoreViewModel modelStore(downloads);
    parlane::ModelStoreViewModel::setShared(&modelStore);
    struct ClearModelStore {
        ~ClearModelStore() { parlane::ModelStoreViewModel::setShared(nullptr); }
    } clearModelStore;

    QMainWindow window;
    window.setWindowTitle("Parlane");
    window.resize(960, 640);
    window.show();

    // Lets scripts and tests check that the program comes up and shuts down cleanly.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after-launch") == 0)
            QTimer::singleShot(0, &app, &QApplication::quit);
    }
    return QApplication::exec();
}
