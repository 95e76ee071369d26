// The files an upload covers, with their names and sizes, gathered off the GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace vandrel {

struct UploadPlan {
    QString file;          // absolute path
    QString relativePath;  // the key below the target prefix
    std::int64_t size;     // 0 when it cannot be read

    // Every file of `paths` in order, folders expanded by filesAt (the rule vandrel-cli
    // shares). Blocking: it walks folders.
    static std::vector<UploadPlan> of(const QStringList& paths);
};

}  // namespace vandrel
