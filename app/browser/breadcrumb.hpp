// One step of the path from a bucket to the folder shown.
#pragma once

#include <QString>

namespace vandrel {

struct Breadcrumb {
    QString name;    // the bucket name, or one folder's name
    QString prefix;  // the folder it opens: "" for the bucket, else ending in "/"

    bool operator==(const Breadcrumb&) const = default;
};

}  // namespace vandrel
