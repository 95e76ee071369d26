// The rows of the sidebar: one top-level row per account (its section header) with, below
// it, one row per bucket name and at most one status row of its bucket list. Rebuilt from the
// AccountStore; GUI thread only.
#pragma once

#include <QStandardItemModel>
#include <QUuid>
#include <optional>

#include "shell/bucket_ref.hpp"

namespace vandrel {

class AccountStore;

class SidebarModel : public QStandardItemModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, AccountRole, BucketRole };
    enum class Kind { account, bucket, loading, message, pinButton };

    explicit SidebarModel(AccountStore& store, QObject* parent = nullptr);

    // Rebuilds every section from the store.
    void rebuild();
    // Rebuilds the rows below one account's header.
    void rebuildSection(const QUuid& accountID);

    static Kind kind(const QModelIndex& index);
    static QUuid accountID(const QModelIndex& index);
    // The bucket a row stands for; nothing for headers and status rows.
    static std::optional<BucketRef> bucket(const QModelIndex& index);

    QModelIndex indexOf(const BucketRef& ref) const;
    QModelIndex headerOf(const QUuid& accountID) const;

signals:
    // The rows below an account's header were made anew.
    void sectionRebuilt(const QUuid& accountID);

private:
    void fillSection(QStandardItem* header);

    AccountStore& store_;
};

}  // namespace vandrel
