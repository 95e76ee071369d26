/*
 * Settings pane that lists the AccountStore's accounts and lets the user add, edit and remove
 * them. A list model over the store resets wholesale on every accountsChanged, and a delegate
 * paints each account in two lines. The buttons act on the single selected account, which is
 * tracked by its UUID. That UUID is saved before each model reset and reselected afterwards.
 * Adding and editing open an AccountForm; removing asks for confirmation, starts a background
 * removal and shows any failure. Remove and Edit are enabled only while an account is selected,
 * and a "No accounts" label covers the list when it is empty.
 */
#include "settings_window/accounts_pane.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/account_form.hpp"
#include "accounts/account_store.hpp"
#include "shared/alerts.hpp"
#include "shared/secondary_label.hpp"
#include "shared/themed_icon.hpp"

namespace vandrel {

namespace {

// The list's fixed height in pixels; the rows scroll inside it.
constexpr int kListHeight = 220;
constexpr int kRowMargin = 4;
constexpr int kLineSpacing = 2;
// kIdRole holds the UUID used to track the selection; kAccountIDRole holds the accountID text
// painted on the second line.
constexpr int kIdRole = Qt::UserRole;
constexpr int kAccountIDRole = Qt::UserRole + 1;

// The store's accounts in their order, one row each.
class AccountListModel : public QAbstractListModel {
public:
    AccountListModel(AccountStore& store, QObject* parent)
        : QAbstractListModel(parent), store_(store) {
        // Any store change rebuilds every row; the pane restores its selection around the reset.
        connect(&store_, &AccountStore::accountsChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: child indexes have no rows.
        return parent.isValid() ? 0 : int(store_.accounts().size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // Guards against a row index left over after the store has shrunk.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Account& account = store_.accounts().at(index.row());
        switch (role) {
            case Qt::DisplayRole:
            // The tooltip gives the full name, since the painted name may be elided.
            case Qt::ToolTipRole:
                return account.name;
            case kAccountIDRole:
                return account.accountID;
            case kIdRole:
                return account.id;
            default:
                return {};
        }
    }

private:
    AccountStore& store_;
};

QFont captionMonospace(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Example: a 10 pt base font gives an 8.5 pt monospaced font.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// Two lines per account: the name, then the account ID in a small monospaced font in the
// secondary colour.
class AccountRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        // Clears the text so the style paints only the background, selection and focus; both lines
        // are drawn by hand below.
        panel.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        // Insets the content 8 px on each side and 4 px at the top and bottom.
        const QRect area = option.rect.adjusted(8, kRowMargin, -8, -kRowMargin);
        const QFontMetrics nameMetrics(option.font);
        const QFont idFont = captionMonospace(option.font);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The name is elided at the right; the ID below is elided in the middle, so both of its
        // ends stay visible.
        const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, area.width());
        painter->drawText(QRect(area.left(), area.top(), area.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->setFont(idFont);
        // Uses the placeholder colour as the secondary colour, switching to HighlightedText when
        // the row is selected, as the name line does.
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        const QFontMetrics idMetrics(idFont);
        const QString id = idMetrics.elidedText(index.data(kAccountIDRole).toString(),
                                                Qt::ElideMiddle, area.width());
        // The second line starts below the name line's height plus a 2 px gap.
        painter->drawText(QRect(area.left(), area.top() + nameMetrics.height() + kLineSpacing,
                                area.width(), idMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, id);
        painter->restore();
    }

    // Height example: a 16 px name line + 2 + a 14 px ID line + 2 × 4 gives 40 px. The width of
    // 200 is nominal, since the list sets the width of its rows.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int height = QFontMetrics(option.font).height() + kLineSpacing +
                           QFontMetrics(captionMonospace(option.font)).height() + 2 * kRowMargin;
        return {200, height};
    }
};

// Created without a parent; the layout that receives the button reparents it. The help text is
// also the accessible name, because the button shows only an icon.
QToolButton* iconButton(const char* name, const char* icon, const QString& help) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(themedIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(28, 24);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

}  // namespace

AccountsPane::AccountsPane(AccountStore& store, QWidget* parent)
    : QWidget(parent), store_(store), list_(new QListView), empty_(nullptr) {
    setObjectName(QStringLiteral("accountsPane"));
    list_->setObjectName(QStringLiteral("accountList"));
    list_->setModel(new AccountListModel(store_, list_));
    list_->setItemDelegate(new AccountRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    list_->setFixedHeight(kListHeight);

    // "No accounts" over the list's empty area.
    empty_ = new SecondaryLabel(tr("No accounts"), list_->viewport());
    empty_->setObjectName(QStringLiteral("noAccountsLabel"));
    empty_->setAlignment(Qt::AlignCenter);
    auto* emptyLayout = new QVBoxLayout(list_->viewport());
    emptyLayout->addWidget(empty_, 0, Qt::AlignCenter);

    auto* add = iconButton("addAccountButton", "list-add", tr("Add Account"));
    auto* remove = iconButton("removeAccountButton", "list-remove", tr("Remove Account"));
    auto* edit = new QToolButton;
    edit->setObjectName(QStringLiteral("editAccountButton"));
    edit->setText(tr("Edit…"));
    edit->setAutoRaise(true);
    // Kept for updateButtons(); Add is always enabled.
    remove_ = remove;
    edit_ = edit;

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(edit);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    column->addWidget(list_);
    column->addSpacing(6);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(add, &QToolButton::clicked, this, &AccountsPane::addAccount);
    connect(remove, &QToolButton::clicked, this, &AccountsPane::removeSelected);
    connect(edit, &QToolButton::clicked, this, &AccountsPane::editSelected);
    // editSelected() acts on the current selection, not on the clicked index.
    connect(list_, &QListView::doubleClicked, this, &AccountsPane::editSelected);
    // The selection model is read after setModel(), because setModel() replaces it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AccountsPane::updateButtons);
    // A reset (the store changed) drops the selection: keep it by id.
    auto* model = list_->model();
    // Without saving the id here and restoring it after the reset, every store change, including
    // an edit, would clear the selection and disable the buttons.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { keptSelection_ = selection(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        setSelection(keptSelection_);
        updateButtons();
    });
    // Sets the initial state: nothing selected, and the empty label shown if the store has no
    // accounts.
    updateButtons();
}

std::optional<QUuid> AccountsPane::selection() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    // With single selection there is at most one selected row.
    return rows.first().data(kIdRole).toUuid();
}

void AccountsPane::setSelection(const std::optional<QUuid>& id) {
    QAbstractItemModel* model = list_->model();
    // The id check in the loop condition sends a nullopt straight to clearing, as does an id that
    // is no longer in the list.
    for (int row = 0; id && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(kIdRole).toUuid() == *id) {
            // Makes the row current and selected; the resulting selectionChanged signal reaches
            // updateButtons().
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    list_->selectionModel()->clearSelection();
    // Also clears the current index, so no row is left as the focus row.
    list_->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
}

void AccountsPane::addAccount() {
    // Opens a form for a new account (no existing account) over the settings window, and selects
    // the account it saves.
    auto* form = new AccountForm(store_, std::nullopt, window());
    connect(form, &AccountForm::saved, this, [this](const QUuid& id) { setSelection(id); });
    form->open();
}

void AccountsPane::editSelected() {
    const std::optional<QUuid> id = selection();
    if (!id) return;
    // The account may have left the store since the row was selected; nothing happens then.
    std::optional<Account> account = store_.account(*id);
    if (!account) return;
    // No saved() connection is needed, since the id does not change and the reset handler keeps
    // the row selected.
    auto* form = new AccountForm(store_, account, window());
    form->open();
}

void AccountsPane::removeSelected() {
    const std::optional<QUuid> id = selection();
    if (!id) return;
    std::optional<Account> account = store_.account(*id);
    if (!account) return;
    // Copies only the id into the callback, because `account` is a local that is gone by the time
    // the confirmation returns.
    const QUuid accountID = account->id;
    confirmDestructive(window(), QStringLiteral("removeAccountConfirmation"), tr("Remove Account?"),
                       tr("Remove “%1”?").arg(account->name),
                       tr("Its secret access key is deleted from the keyring. Files in R2 aren't "
                          "touched."),
                       tr("Remove Account"), [this, accountID, guard = QPointer(this)] {
                           // The pane may have been destroyed before the user confirmed; no member
                           // is touched then.
                           if (!guard) return;
                           // The keyring is asked off the GUI thread; its answer may come
                           // after the account has left the list.
                           store_.removeInBackground(accountID).then(
                               this, [this](std::optional<QString> failure) {
                                   if (failure) showErrorAlert(window(), *failure);
                               });
                           // An account that could not be removed stays selected for another try.
                           if (!store_.account(accountID)) setSelection(std::nullopt);
                           updateButtons();
                       });
}

void AccountsPane::updateButtons() {
    const bool selected = selection().has_value();
    remove_->setEnabled(selected);
    edit_->setEnabled(selected);
    // Shown only when there are no rows; modelReset calls this after every store change.
    empty_->setVisible(list_->model()->rowCount() == 0);
}

}  // namespace vandrel
