/*
 * Lists the current folder of one bucket as a flat list under a header row that holds a back
 * button, a title and a status label. The BrowserModel it owns drives the list. Any model signal
 * about entries, errors or loading rebuilds every row through showRows(). Prefix and history
 * signals go through showFolder(), which also hands the folder to the transfer center. Activating
 * a row opens it only when its key ends in "/", and a finished upload into the same account and
 * bucket reloads the model.
 */
#include "shell/browser_placeholder.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/browser_model.hpp"
#include "shared/themed_icon.hpp"
#include "shell/secondary_label.hpp"
#include "transfers/transfer_center.hpp"

namespace vandrel {

BrowserPlaceholder::BrowserPlaceholder(std::unique_ptr<BrowserModel> model,
                                       TransferCenter& transfers, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      transfers_(transfers),
      back_(new QToolButton(this)),
      title_(new QLabel(this)),
      status_(new SecondaryLabel({}, this)),
      rows_(new QListWidget(this)) {
    setObjectName(QStringLiteral("browserPlaceholder"));
    back_->setObjectName(QStringLiteral("browserBackButton"));
    title_->setObjectName(QStringLiteral("browserTitle"));
    status_->setObjectName(QStringLiteral("browserStatus"));
    rows_->setObjectName(QStringLiteral("browserRows"));

    back_->setIcon(themedIcon(QStringLiteral("go-previous")));
    back_->setToolTip(tr("Back"));
    back_->setAccessibleName(tr("Back"));
    back_->setAutoRaise(true);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title_->setFont(titleFont);
    rows_->setFrameShape(QFrame::NoFrame);
    rows_->setUniformItemSizes(true);

    auto* header = new QHBoxLayout;
    header->addWidget(back_);
    header->addWidget(title_, 1);
    header->addWidget(status_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 0);
    column->addLayout(header);
    column->addWidget(rows_, 1);

    // The button calls the model directly; whether it can be pressed is set in showFolder() from
    // canGoBack().
    connect(back_, &QToolButton::clicked, model_.get(), &BrowserModel::goBack);
    connect(model_.get(), &BrowserModel::entriesReplaced, this, &BrowserPlaceholder::showRows);
    connect(model_.get(), &BrowserModel::entriesAppended, this, &BrowserPlaceholder::showRows);
    connect(model_.get(), &BrowserModel::errorChanged, this, &BrowserPlaceholder::showRows);
    connect(model_.get(), &BrowserModel::loadingChanged, this, &BrowserPlaceholder::showRows);
    connect(model_.get(), &BrowserModel::prefixChanged, this, &BrowserPlaceholder::showFolder);
    connect(model_.get(), &BrowserModel::historyChanged, this, &BrowserPlaceholder::showFolder);
    // Each row carries the entry's full key under Qt::UserRole, as set in showRows(); only keys
    // ending in "/" count as folders, so activating a file row does nothing.
    connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString key = item->data(Qt::UserRole).toString();
        if (key.endsWith(QLatin1Char('/'))) model_->open(key);
    });
    // Uploads into this bucket show up when they end.
    connect(&transfers_, &TransferCenter::uploadGenerationChanged, this, [this] {
        const auto last = transfers_.lastUpload();
        // lastUpload() may be empty; both account and bucket must match, so an upload to a bucket
        // of the same name under another account does not reload this one.
        if (last && last->accountID == model_->accountID() && last->bucket == model_->bucket())
            model_->reload();
    });

    // The title, back button and transfer center's folder are set before the first listing is
    // requested, so they are right while the reload runs.
    showFolder();
    model_->reload();
}

BrowserPlaceholder::~BrowserPlaceholder() = default;

void BrowserPlaceholder::showFolder() {
    const QString prefix = model_->prefix();
    // Bucket "media" with prefix "docs/" gives the title "media/docs/"; an empty prefix shows the
    // bare bucket name.
    title_->setText(prefix.isEmpty() ? model_->bucket()
                                     : model_->bucket() + QLatin1Char('/') + prefix);
    back_->setEnabled(model_->canGoBack());
    transfers_.setCurrentFolder(FolderRef{model_->accountID(), model_->bucket(), prefix});
}

void BrowserPlaceholder::showRows() {
    // The list is rebuilt from scratch on every signal, so appended entries also redraw the rows
    // that were already shown.
    rows_->clear();
    for (const Entry& entry : model_->entries()) {
        auto* item =
            new QListWidgetItem(themedIcon(entry.isFolder() ? QStringLiteral("folder")
                                                            : QStringLiteral("text-x-generic")),
                                entry.name(), rows_);
        item->setData(Qt::UserRole, entry.key);
    }
    // Loading wins over an error, and an error wins over the item count; with no error and 3
    // entries the label reads "3 items" via the plural form of %n.
    if (model_->isLoading()) {
        status_->setText(tr("Loading…"));
    } else if (model_->error()) {
        status_->setText(*model_->error());
    } else {
        status_->setText(tr("%n items", nullptr, int(model_->entries().size())));
    }
    // Cleared to an empty tooltip whenever there is no error, so an old message does not linger.
    status_->setToolTip(model_->error().value_or(QString()));
}

}  // namespace vandrel
