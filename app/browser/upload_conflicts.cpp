/*
 * Splits a planned upload into the entries that would overwrite existing objects and the rest,
 * then rebuilds the plan for each answer the user can give. find() fills `existing` with plan
 * indexes in ascending order. skipping() walks those indexes in step with the plan, keepingBoth()
 * renames the entries at them through numbered(), and question() words the prompt from their
 * count. The other three only read what find() returned, so find() comes first.
 */
#include "browser/upload_conflicts.hpp"

#include <QFileInfo>

#include "kestovar/r2_error.hpp"

namespace vandrel {

UploadConflicts UploadConflicts::find(std::vector<UploadPlan> plan,
                                      const std::optional<ListedFolder>& listed,
                                      const std::optional<kestovar::R2Client>& client,
                                      const QString& bucket, const QString& prefix,
                                      std::stop_token stop) {
    UploadConflicts found;
    found.plan = std::move(plan);
    for (std::size_t i = 0; i < found.plan.size(); ++i) {
        const UploadPlan& entry = found.plan[i];
        // Refused entries never count as conflicts, so they stay unchanged in the plan each answer
        // builds.
        if (entry.refused()) continue;
        const QString& path = entry.relativePath;
        // The first slash splits off the top subfolder: "photos/a.jpg" gives top "photos", while
        // "a.jpg" has none and is matched against the listed objects.
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        if (listed) {
            if (slash < 0 && listed->objects.contains(path)) {
                found.existing.push_back(i);
                continue;
            }
            const QString top = slash < 0 ? QString() : path.left(slash);
            // A complete listing answers for the folder itself and for subfolders it lacks.
            if (listed->complete && (slash < 0 || !listed->folders.contains(top))) continue;
        }
        // Without a client, a key the listing leaves undecided counts as free.
        if (!client) continue;
        try {
            // The key is prefix plus relative path, e.g. "inbox/" and "a.txt" give "inbox/a.txt";
            // a HEAD that returns without throwing marks it as existing.
            client->headObject(bucket.toStdString(), (prefix + path).toStdString(), stop);
            found.existing.push_back(i);
        } catch (const kestovar::R2Error& e) {
            // Only 404 means free; any other error leaves find() and aborts the whole search.
            if (e.status() != 404) throw;
        }
    }
    return found;
}

QString UploadConflicts::question(const QString& place) const {
    if (existing.size() == 1) {
        const QString name = QFileInfo(plan[existing.front()].relativePath).fileName();
        return tr("“%1” already exists in “%2”.").arg(name, place);
    }
    return tr("%n items already exist in “%1”.", nullptr, int(existing.size())).arg(place);
}

std::vector<UploadPlan> UploadConflicts::skipping() const {
    std::vector<UploadPlan> kept;
    std::size_t next = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        // Because `existing` is ascending, one cursor is enough: each matched index moves it on,
        // keeping the walk linear.
        if (next < existing.size() && existing[next] == i) {
            ++next;
            continue;
        }
        kept.push_back(plan[i]);
    }
    return kept;
}

std::vector<UploadPlan> UploadConflicts::keepingBoth(
    const std::optional<ListedFolder>& listed) const {
    // Every listed object and every planned path is taken up front, so a new name never lands on
    // either; e.g. "a.txt" tries "a 2.txt", then "a 3.txt" if that is taken.
    QSet<QString> taken;
    if (listed) {
        for (const QString& name : listed->objects)
            taken.insert(name);
    }
    for (const UploadPlan& entry : plan)
        taken.insert(entry.relativePath);
    std::vector<UploadPlan> renamed = plan;
    for (std::size_t i : existing) {
        QString candidate;
        for (int n = 2;; ++n) {
            candidate = numbered(plan[i].relativePath, n);
            if (!taken.contains(candidate)) break;
        }
        // Reserving the chosen name keeps a later renamed entry from picking the same one.
        taken.insert(candidate);
        renamed[i].relativePath = candidate;
    }
    return renamed;
}

QString UploadConflicts::numbered(const QString& relativePath, int n) {
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = relativePath.left(slash + 1);
    const QString name = relativePath.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" %1").arg(n);
    // A name with no dot or only a leading one gets the number at its end ("README 2", ".env 2");
    // otherwise it goes before the last dot ("docs/a.tar.gz" becomes "docs/a.tar 2.gz").
    if (dot <= 0) return folder + name + suffix;
    return folder + name.left(dot) + suffix + name.mid(dot);
}

}  // namespace vandrel
