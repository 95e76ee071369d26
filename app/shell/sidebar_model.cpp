/*
 * Builds the sidebar's rows from the AccountStore: a header per account, its bucket names below,
 * then status rows chosen by the bucket list's state. Each row stores its kind and account ID in
 * custom roles, and bucket rows their name, so the static readers need no store lookups. rebuild
 * and rebuildSection clear and refill rows, then emit sectionRebuilt so listeners can act on the
 * new rows.
 */
#include "shell/sidebar_model.hpp"

#include "accounts/account_store.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// Makes a read-only row tagged with its kind and account so kind() and accountID() can read them
// back.
QStandardItem* row(SidebarModel::Kind kind, const QUuid& accountID) {
    auto* item = new QStandardItem;
    item->setEditable(false);
    item->setData(int(kind), SidebarModel::KindRole);
    item->setData(accountID, SidebarModel::AccountRole);
    // Only bucket rows can be selected.
    item->setFlags(kind == SidebarModel::Kind::bucket ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                      : Qt::ItemIsEnabled);
    return item;
}

}  // namespace

SidebarModel::SidebarModel(AccountStore& store, QObject* parent)
    : QStandardItemModel(parent), store_(store) {
    rebuild();
}

void SidebarModel::rebuild() {
    clear();
    for (const Account& account : store_.accounts()) {
        QStandardItem* header = row(Kind::account, account.id);
        header->setText(account.name);
        appendRow(header);
        fillSection(header);
    }
    // Signals go out only after every section exists, so a listener for one account already sees
    // all headers.
    for (const Account& account : store_.accounts())
        emit sectionRebuilt(account.id);
}

void SidebarModel::rebuildSection(const QUuid& accountID) {
    QModelIndex header = headerOf(accountID);
    if (!header.isValid()) return;
    QStandardItem* item = itemFromIndex(header);
    // Drops all children, buckets and status rows alike; the header item stays.
    item->removeRows(0, item->rowCount());
    fillSection(item);
    emit sectionRebuilt(accountID);
}

void SidebarModel::fillSection(QStandardItem* header) {
    const QUuid id = accountID(header->index());
    std::optional<Account> account = store_.account(id);
    // An account the store no longer has keeps its header with no rows.
    if (!account) return;
    const QIcon bucketIcon = themedIcon(QStringLiteral("drive-harddisk"));
    for (const QString& name : store_.bucketNames(id)) {
        QStandardItem* item = row(Kind::bucket, id);
        item->setText(name);
        item->setIcon(bucketIcon);
        item->setData(name, BucketRole);
        item->setToolTip(name);
        header->appendRow(item);
    }
    const AccountStore::BucketsState state = store_.bucketsState(id);
    // Any pinned bucket suppresses both the pin-button row and "No buckets".
    const bool pinned = !account->pinnedBuckets.isEmpty();
    using StateKind = AccountStore::BucketsState::Kind;
    switch (state.kind()) {
        case StateKind::loading:
            // A reload keeps its rows; the header's spinner shows it (see Sidebar).
            if (!state.value()) header->appendRow(row(Kind::loading, id));
            break;
        case StateKind::failed: {
            QStandardItem* message = row(Kind::message, id);
            message->setText(state.message());
            message->setToolTip(state.message());
            message->setIcon(themedIcon(QStringLiteral("dialog-warning")));
            header->appendRow(message);
            if (!pinned) header->appendRow(row(Kind::pinButton, id));
            break;
        }
        case StateKind::loaded:
            // "No buckets" only when the list loaded empty and nothing is pinned.
            if (state.value()->empty() && !pinned) {
                QStandardItem* message = row(Kind::message, id);
                message->setText(tr("No buckets"));
                header->appendRow(message);
            }
            break;
        case StateKind::idle:
            break;
    }
}

// An index with no kind reads as 0, which is Kind::account.
SidebarModel::Kind SidebarModel::kind(const QModelIndex& index) {
    return Kind(index.data(KindRole).toInt());
}

QUuid SidebarModel::accountID(const QModelIndex& index) {
    return index.data(AccountRole).toUuid();
}

std::optional<BucketRef> SidebarModel::bucket(const QModelIndex& index) {
    if (!index.isValid() || kind(index) != Kind::bucket) return std::nullopt;
    return BucketRef{accountID(index), index.data(BucketRole).toString()};
}

// Linear scan of top-level rows; an invalid index when no header matches.
QModelIndex SidebarModel::headerOf(const QUuid& accountID) const {
    for (int r = 0; r < rowCount(); ++r) {
        QModelIndex header = index(r, 0);
        if (this->accountID(header) == accountID) return header;
    }
    return {};
}

// Returns the first bucket row whose name equals ref.name exactly, skipping status rows; an
// unknown account or name gives an invalid index.
QModelIndex SidebarModel::indexOf(const BucketRef& ref) const {
    QModelIndex header = headerOf(ref.accountID);
    if (!header.isValid()) return {};
    for (int r = 0; r < rowCount(header); ++r) {
        QModelIndex child = index(r, 0, header);
        if (kind(child) == Kind::bucket && child.data(BucketRole).toString() == ref.name)
            return child;
    }
    return {};
}

}  // namespace vandrel
