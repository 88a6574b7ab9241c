#pragma once
// Every program we start (a browser, xdg-open, the desktop's settings) holds none of our descriptors but the standard
// streams: each is made close-on-exec in the child, between the fork and the exec, where no other thread of ours can
// open another in between. A sweep in our own process before the start would miss what a thread opens between it and
// the fork (a download's connection, a file a loader opens), and the program would hold that for its lifetime.

#include <QString>
#include <QStringList>

class QProcess;

namespace parlane::platform {

// Readies `process`, before it starts, so that its program takes none of our descriptors along (its child-process
// modifier, which Qt runs right before the exec).
void startsWithNoneOfOurFiles(QProcess& process);

// Starts `program` (a path) with `arguments`, an argument list and never a shell, apart from us: in a session of its
// own and no child of ours, so that it runs on after we end and nobody needs to wait for it. Qt's own detached start
// runs no child-process modifier (Qt 6.4), hence this one. Returns once the program runs; false, with errno saying why,
// when it could not be started.
bool startDetached(const QString& program, const QStringList& arguments);

} // namespace parlane::platform
