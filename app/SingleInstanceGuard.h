#pragma once

#include <QSharedMemory>
#include <QString>

// One copy per desktop: the program holds a 1-byte shared-memory segment
// while it runs. The segment's content is never used; its existence is the
// whole guard.
constexpr const char *kSingleInstanceKey = "windows velmo driver";

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString &key = QString::fromLatin1(kSingleInstanceKey));
    // True when this process now holds the guard; false when another copy
    // does or shared memory is unavailable.
    bool acquire();
    // Gives the guard back (also done by the destructor).
    void release();

private:
    QSharedMemory segment_;
};
