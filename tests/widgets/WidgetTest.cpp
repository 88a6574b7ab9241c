#include "widgets/WidgetTest.h"

#include "model/RecordSchema.h"
#include "platform/files/Folders.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QWidget>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <ctime>

namespace parlane::testing {

WidgetTest::WidgetTest() : timeZone_("TZ", "UTC")
{
    ::tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    // The pointer starts outside every window: no widget begins the test hovered.
    QCursor::setPos(-1000, -1000);
    const auto folder = platform::Library{library()}.applicationSupport();
    std::filesystem::create_directories(folder);
    container_ = std::make_unique<platform::ModelContainer>(recordSchema(), folder / "default.store");
}

WidgetTest::~WidgetTest()
{
    // Widgets of the test are gone by now; the store goes before the Library folder.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->close();
    container_.reset();
    ::tzset();
}

std::filesystem::path WidgetTest::storeFile() const
{
    return *container_->file();
}

} // namespace parlane::testing
