#include "transfers/upload_plan.hpp"

#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "shared/local_path.hpp"
#include "transfers/transfer_paths.hpp"

namespace vandrel {

namespace fs = std::filesystem;

std::vector<UploadPlan> UploadPlan::of(const QStringList& paths) {
    std::vector<UploadPlan> planned;
    for (const QString& path : paths) {
        for (const LocalFile& local : filesAt(toLocalPath(path))) {
            std::error_code error;
            const auto size = fs::file_size(local.file, error);
            const QString file = fromLocalPath(local.file);
            planned.push_back({QFileInfo(file).absoluteFilePath(),
                               QString::fromStdString(local.relativePath),
                               error ? 0 : static_cast<std::int64_t>(size)});
        }
    }
    return planned;
}

}  // namespace vandrel
