// The files an upload covers, with their names and sizes, gathered off the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace vandrel {

struct UploadPlan {
    Q_DECLARE_TR_FUNCTIONS(UploadPlan)

public:
    QString file;          // absolute path
    QString relativePath;  // the key below the target prefix; for a refused entry, its name
    std::int64_t size;     // 0 when it cannot be read
    // Empty for a file to upload; otherwise why this entry is not uploaded (a folder that
    // could not be read, a name that cannot be a key), naming it.
    QString refusal;

    bool refused() const { return !refusal.isEmpty(); }

    // Every file of `paths` in order, folders expanded by filesAt (the rule vandrel-cli
    // shares); after each path's files, what it had to skip. Blocking: it walks folders.
    // A path holding U+FFFD that names nothing is taken for one whose name was not UTF-8 (Qt
    // decodes such bytes to U+FFFD) and refused as such. Does not throw: a path whose walk
    // fails becomes one refused entry.
    static std::vector<UploadPlan> of(const QStringList& paths);
    // The entry for `path` when it could not be walked at all, for the reason `error`.
    static UploadPlan unreadable(const QString& path, const QString& error);
};

}  // namespace vandrel
