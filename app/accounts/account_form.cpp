/*
 * Builds and runs the add-or-edit account dialog. The constructor lays out three grouped sections
 * and a button row, fills the fields from the account, and wires field edits to the endpoint
 * preview and to the confirm button's enabled state. Saving runs a chain of background steps, each
 * continuing on the GUI thread: read the stored secret when none is typed, list buckets, probe
 * each named bucket, then write through the store, with the status view following each step. One
 * stop source shared by the chain lets reject() and the destructor abandon it, and the
 * continuations check its token before touching the form.
 */
#include "accounts/account_form.hpp"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "accounts/account_store.hpp"
#include "accounts/keychain.hpp"
#include "kestovar/r2_client.hpp"
#include "kestovar/r2_error.hpp"
#include "shared/alerts.hpp"
#include "shared/background.hpp"

namespace vandrel {

using kestovar::R2Client;
using kestovar::R2Error;
using kestovar::R2Jurisdiction;

namespace {

// Width of the form column. The dialog's width follows it, because the outer layout fixes the
// dialog to its contents.
constexpr int kFormWidth = 520;
constexpr int kButtonRowMargin = 16;
constexpr int kButtonRowSpacing = 10;
// Space between a section box and its footer; kSectionSpacing separates one section's footer from
// the next box.
constexpr int kFooterSpacing = 4;
constexpr int kSectionSpacing = 14;
constexpr const char* kDashboard = "https://dash.cloudflare.com/";

// Takes the system fixed-width font at the base font's point size times scale; the endpoint line
// uses 0.85.
QFont monospacedFont(const QFont& base, qreal scale = 1.0) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// Paints the widget's text in the palette's placeholder colour, giving the footers and the
// endpoint line a muted look.
void useSecondaryColour(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

// A footer text under a section: caption size, secondary colour, wrapped.
QLabel* footerLabel(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont(parent->font()));
    useSecondaryColour(label);
    return label;
}

QLineEdit* textField(const QString& objectName, const QString& placeholder, bool monospaced,
                     QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    if (monospaced) field->setFont(monospacedFont(parent->font()));
    return field;
}

// A section of the grouped form: the fields in a box, the footer below it.
QGroupBox* sectionBox(const QString& title, const QString& objectName, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(objectName);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return box;
}

// The cast holds only for boxes made by sectionBox, which installs a QFormLayout as their layout.
QFormLayout* formOf(QGroupBox* box) {
    return static_cast<QFormLayout*>(box->layout());
}

// Gives the field labels of all sections one width, so the fields line up across sections.
void alignLabels(std::initializer_list<QFormLayout*> forms) {
    QList<QWidget*> labels;
    int width = 0;
    for (QFormLayout* form : forms) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole)) {
                if (QWidget* label = item->widget()) {
                    labels.append(label);
                    width = std::max(width, label->sizeHint().width());
                }
            }
        }
    }
    for (QWidget* label : labels)
        label->setMinimumWidth(width);
}

// test() singles out this service error code from all other listing failures, because a token
// scoped to named buckets gets it when listing all buckets.
bool isAccessDenied(const R2Error& error) {
    return error.kind() == R2Error::Kind::service && error.code() == "AccessDenied";
}

}  // namespace

// An existing account keeps its id and the members the form has no field for; a new one gets a
// fresh random id. While the keyring is still unread, an existing account is not marked as needing
// a secret, and a blank secret field then makes save() read the stored one in the background.
AccountForm::AccountForm(AccountStore& store, std::optional<Account> account, QWidget* parent)
    : QDialog(parent),
      store_(store),
      original_(account ? std::move(*account) : Account::make()),
      isNew_(!account),
      // Asked only once the keyring has been read: client() would wait for it here.
      secretRequired_(isNew_ || (store.secretsLoaded() && !store.client(original_.id))) {
    setObjectName(QStringLiteral("accountForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(isNew_ ? tr("Add Account") : tr("Edit Account"));
    buildLayout();

    name_->setText(original_.name);
    accountID_->setText(original_.accountID);
    // findData matches the account's raw jurisdiction value against the item data added in
    // buildLayout; no match gives -1, which leaves the picker without a selection.
    jurisdiction_->setCurrentIndex(
        jurisdiction_->findData(QString::fromUtf8(kestovar::rawValue(original_.jurisdiction))));
    accessKeyID_->setText(original_.accessKeyID);
    // Joined with comma and space, which bucketNames splits back into the same list for names
    // without commas or white space.
    buckets_->setText(original_.pinnedBuckets.join(QStringLiteral(", ")));

    // The account ID feeds both the endpoint preview and canSave. The jurisdiction feeds only the
    // preview, and the two key fields feed only canSave.
    connect(accountID_, &QLineEdit::textChanged, this, [this] {
        updateEndpoint();
        updateConfirmButton();
    });
    connect(jurisdiction_, &QComboBox::currentIndexChanged, this, &AccountForm::updateEndpoint);
    connect(accessKeyID_, &QLineEdit::textChanged, this, &AccountForm::updateConfirmButton);
    connect(secret_, &QLineEdit::textChanged, this, &AccountForm::updateConfirmButton);
    connect(cancel_, &QPushButton::clicked, this, &AccountForm::reject);
    connect(confirm_, &QPushButton::clicked, this, &AccountForm::save);
    // Run once by hand so that the preview and the button match the filled-in fields before any
    // edit.
    updateEndpoint();
    updateConfirmButton();
}

AccountForm::~AccountForm() {
    // Requests still running end at once; their results go nowhere.
    stop_.request_stop();
}

void AccountForm::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the dialog take its contents' size hint, so the fixed-width column sets
    // its width and the sections set its height.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("formColumn"));
    column->setFixedWidth(kFormWidth);
    outer->addWidget(column);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* form = new QWidget(column);
    form->setObjectName(QStringLiteral("formSections"));
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(kButtonRowMargin, kButtonRowMargin, kButtonRowMargin, 0);
    sections->setSpacing(kFooterSpacing);
    layout->addWidget(form);

    // Section 1: who the account is and where it lives.
    QGroupBox* identity = sectionBox({}, QStringLiteral("identitySection"), form);
    name_ = textField(QStringLiteral("nameField"), tr("Personal"), false, identity);
    accountID_ = textField(QStringLiteral("accountIDField"),
                           tr("32-character ID from the dashboard"), true, identity);
    jurisdiction_ = new QComboBox(identity);
    jurisdiction_->setObjectName(QStringLiteral("jurisdictionPicker"));
    // Item data holds the jurisdiction's raw value, which the constructor looks up and account()
    // parses back.
    jurisdiction_->addItem(tr("Default"), QStringLiteral("default"));
    jurisdiction_->addItem(tr("European Union"), QStringLiteral("eu"));
    jurisdiction_->addItem(tr("FedRAMP"), QStringLiteral("fedramp"));
    formOf(identity)->addRow(tr("Name"), name_);
    formOf(identity)->addRow(tr("Account ID"), accountID_);
    formOf(identity)->addRow(tr("Jurisdiction"), jurisdiction_);
    sections->addWidget(identity);

    endpoint_ = new QLabel(form);
    endpoint_->setObjectName(QStringLiteral("endpointLabel"));
    endpoint_->setTextFormat(Qt::PlainText);
    endpoint_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    endpoint_->setFont(monospacedFont(font(), 0.85));
    useSecondaryColour(endpoint_);
    sections->addWidget(endpoint_);
    sections->addSpacing(kSectionSpacing);

    // Section 2: the token's S3 credentials.
    QGroupBox* credentials = sectionBox(tr("S3 credentials of an R2 API token"),
                                        QStringLiteral("credentialsSection"), form);
    accessKeyID_ = textField(QStringLiteral("accessKeyIDField"), {}, true, credentials);
    // The placeholder tells an editor whether a blank field keeps the stored secret or must be
    // filled in; a new account gets none.
    secret_ = textField(QStringLiteral("secretField"),
                        isNew_ ? QString() : (secretRequired_ ? tr("Required") : tr("Unchanged")),
                        true, credentials);
    secret_->setEchoMode(QLineEdit::Password);
    formOf(credentials)->addRow(tr("Access Key ID"), accessKeyID_);
    formOf(credentials)->addRow(tr("Secret Access Key"), secret_);
    sections->addWidget(credentials);

    auto* tokenFooter = new QWidget(form);
    auto* tokenColumn = new QVBoxLayout(tokenFooter);
    tokenColumn->setContentsMargins(0, 0, 0, 0);
    tokenColumn->setSpacing(kFooterSpacing);
    tokenColumn->addWidget(footerLabel(
        tr("After creating a token, Cloudflare shows a Token value, an Access Key ID and a Secret "
           "Access Key. Copy the last two; the Token value isn't used here."),
        QStringLiteral("tokenHelpLabel"), tokenFooter));
    auto* link = new QLabel(tokenFooter);
    link->setObjectName(QStringLiteral("tokenLink"));
    // Rich text only for our own link: the address is a constant and both parts are escaped.
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(tokenPageURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                           tr("Create a token in R2 → Manage API tokens").toHtmlEscaped()));
    link->setFont(captionFont(font()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening off, activations reach the linkActivated handler below, which opens
    // the URL through QDesktopServices.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    tokenColumn->addWidget(link);
    sections->addWidget(tokenFooter);
    sections->addSpacing(kSectionSpacing);

    // Section 3: buckets for tokens that cannot list them.
    QGroupBox* bucketsBox = sectionBox({}, QStringLiteral("bucketsSection"), form);
    buckets_ = textField(QStringLiteral("bucketsField"), tr("Optional, e.g. photos, backups"), true,
                         bucketsBox);
    formOf(bucketsBox)->addRow(tr("Buckets"), buckets_);
    sections->addWidget(bucketsBox);
    sections->addWidget(footerLabel(tr("Needed when the token is scoped to specific buckets, since "
                                       "it can't list them. Separate names with commas."),
                                    QStringLiteral("bucketsHelpLabel"), form));
    // Aligns the three sections' labels once all rows exist. The endpoint line and the footers sit
    // outside the form layouts, so this leaves them unaffected.
    alignLabels({formOf(identity), formOf(credentials), formOf(bucketsBox)});

    // The button row: status, then Cancel and the confirm button.
    auto* buttons = new QWidget(column);
    buttons->setObjectName(QStringLiteral("buttonRow"));
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(kButtonRowMargin, kButtonRowMargin, kButtonRowMargin, kButtonRowMargin);
    row->setSpacing(kButtonRowSpacing);
    statusView_ = new AccountFormStatusView(buttons);
    statusView_->setObjectName(QStringLiteral("statusView"));
    // The status takes the flexible room between it and the buttons.
    row->addWidget(statusView_, 1, Qt::AlignVCenter);
    cancel_ = new QPushButton(tr("Cancel"), buttons);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Only confirm is the default button, so Enter saves rather than cancels.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(isNew_ ? tr("Add Account") : tr("Save"), buttons);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setDefault(true);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    row->addWidget(confirm_, 0, Qt::AlignVCenter);
    layout->addWidget(buttons);
}

// Starts from the original record, so the id and publicDomains, which have no fields here, carry
// over unchanged. A jurisdiction value that does not parse falls back to default_.
Account AccountForm::account() const {
    Account account = original_;
    account.name = name_->text();
    account.accountID = accountID_->text();
    account.accessKeyID = accessKeyID_->text();
    account.jurisdiction =
        kestovar::jurisdictionFromRawValue(jurisdiction_->currentData().toString().toStdString())
            .value_or(R2Jurisdiction::default_);
    account.pinnedBuckets = bucketNames();
    return account;
}

QString AccountForm::endpoint() const {
    return endpoint(accountID_->text(), account().jurisdiction);
}

QString AccountForm::endpoint(const QString& accountID, R2Jurisdiction jurisdiction) {
    const QString trimmed = accountID.trimmed();
    return QStringLiteral("https://") +
           (trimmed.isEmpty() ? QStringLiteral("<account-id>") : trimmed) + QLatin1Char('.') +
           QString::fromStdString(kestovar::hostSuffix(jurisdiction));
}

QStringList AccountForm::bucketNames() const {
    return bucketNames(buckets_->text());
}

// Splits at runs of commas and white space and keeps the first occurrence of each name, in order.
// Example: "photos, backups,,photos logs" gives photos, backups, logs. The check is
// case-sensitive, so Photos and photos both stay.
QStringList AccountForm::bucketNames(const QString& bucketsText) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList names;
    QSet<QString> seen;
    for (const QString& piece : bucketsText.split(separators, Qt::SkipEmptyParts)) {
        if (seen.contains(piece)) continue;
        seen.insert(piece);
        names.append(piece);
    }
    return names;
}

bool AccountForm::canSave() const {
    return canSave(accountID_->text(), accessKeyID_->text(), secret_->text(), secretRequired_);
}

// The member wrapper passes secretRequired_ as isNew, so an edited account whose keyring entry is
// missing also needs a typed secret. Only the two IDs are trimmed before their blank check.
bool AccountForm::canSave(const QString& accountID, const QString& accessKeyID,
                          const QString& secret, bool isNew) {
    return !accountID.trimmed().isEmpty() && !accessKeyID.trimmed().isEmpty() &&
           (!isNew || !secret.isEmpty());
}

QUrl AccountForm::tokenPageURL() {
    // The dashboard address with a query item "to" naming the R2 API tokens path; QUrlQuery
    // handles its encoding.
    QUrl url(QString::fromLatin1(kDashboard));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("to"), QStringLiteral("/:account/r2/api-tokens"));
    url.setQuery(query);
    return url;
}

void AccountForm::updateEndpoint() {
    endpoint_->setText(endpoint());
}

void AccountForm::updateConfirmButton() {
    // The testing status covers both the connection test and the keyring write, since store() sets
    // it too, so the button stays off through either step.
    confirm_->setEnabled(canSave() && status_.kind != Status::Kind::testing);
}

void AccountForm::setStatus(Status status) {
    // Equal statuses return early, so statusChanged fires only on an actual change.
    if (status == status_) return;
    status_ = std::move(status);
    statusView_->setStatus(status_);
    updateConfirmButton();
    emit statusChanged(status_);
}

void AccountForm::save() {
    // Repeats the button's own conditions, because save() is a public slot that can be called
    // while the button is disabled.
    if (status_.kind == Status::Kind::testing || !canSave()) return;

    Account account = this->account();
    account.accountID = account.accountID.trimmed();
    account.accessKeyID = account.accessKeyID.trimmed();
    // A blank name becomes the first eight characters of the trimmed account ID: 0123456789abcdef…
    // gives 01234567.
    if (account.name.trimmed().isEmpty()) account.name = account.accountID.left(8);

    // A fresh stop source for this attempt. Its token is captured by the continuations below and
    // taken again by store(), and reject() or the destructor stops it.
    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();
    setStatus(Status::testing());

    // The typed secret, trimmed; with none typed, the one already stored for the account,
    // read off the GUI thread (the keyring may be slow to answer, or ask to be unlocked).
    const QString typed = secret_->text();
    if (!typed.isEmpty()) {
        // A typed secret is both tested and passed on for storing; the keyring path below passes
        // nullopt as secretToStore instead.
        test(account, typed.trimmed(), typed.trimmed(), stop);
        return;
    }
    runInBackground([id = account.idText()] {
        return Keychain::read().value(id);
    }).then(this, [this, account, stop](QFuture<QString> done) {
        if (stop.stop_requested()) return;
        QString stored;
        try {
            stored = done.result();
        } catch (...) {
            setStatus(Status::failed(AccountStore::describe(std::current_exception())));
            return;
        }
        test(account, stored, std::nullopt, stop);
    });
}

void AccountForm::test(const Account& account, const QString& secret,
                       const std::optional<QString>& secretToStore, std::stop_token stop) {
    // The client is captured by value into the background lambda, so the listing runs without
    // touching the form's widgets.
    const R2Client client = AccountStore::client(account, secret);
    runInBackground([client, stop] { return client.listBuckets(stop); })
        .then(this, [this, client, account, secretToStore,
                     stop](QFuture<std::vector<kestovar::R2Bucket>> done) {
            if (stop.stop_requested()) return;
            try {
                const auto buckets = done.result();
                // A successful listing shows the bucket count through the plural-aware %n, then
                // still goes on to checkBuckets after the try block.
                setStatus(Status::passed(tr("%n buckets", nullptr, int(buckets.size()))));
            } catch (const R2Error& error) {
                // A token scoped to single buckets cannot list them: its named buckets decide.
                if (!isAccessDenied(error)) {
                    setStatus(Status::failed(AccountStore::describe(
                        std::current_exception(), AccountStore::ErrorContext::listingBuckets)));
                    return;
                }
                // AccessDenied with named buckets leaves the try block normally and reaches
                // checkBuckets, which probes each named bucket instead.
                if (account.pinnedBuckets.isEmpty()) {
                    setStatus(Status::failed(
                        tr("This token can't list buckets. Enter the buckets it can access.")));
                    return;
                }
            } catch (...) {
                setStatus(Status::failed(AccountStore::describe(
                    std::current_exception(), AccountStore::ErrorContext::listingBuckets)));
                return;
            }
            checkBuckets(client, account, secretToStore, stop);
        });
}

void AccountForm::checkBuckets(const R2Client& client, const Account& account,
                               const std::optional<QString>& secretToStore, std::stop_token stop) {
    // Without named buckets there is nothing to probe, so the account is stored at once.
    if (account.pinnedBuckets.isEmpty()) {
        store(account, secretToStore);
        return;
    }
    using Failure = std::optional<std::pair<QString, std::exception_ptr>>;
    struct Outcome {
        Failure failure;
        QStringList missing;  // buckets the service does not know (any more)
    };
    const QStringList names = account.pinnedBuckets;
    // One key of each bucket proves the token can read it; the first failure ends the checks.
    // A bucket that no longer exists does not: it is told, and left to the user to remove.
    runInBackground([client, names, stop]() -> Outcome {
        Outcome outcome;
        for (const QString& name : names) {
            try {
                client.listObjects(name.toStdString(), "", "/", std::nullopt, 1, stop);
            } catch (const R2Error& error) {
                // NoSuchBucket only records the name and moves on to the next bucket; any other
                // error, including a non-R2 exception, ends the loop and records that bucket's
                // name.
                if (error.kind() == R2Error::Kind::service && error.code() == "NoSuchBucket") {
                    outcome.missing.append(name);
                    continue;
                }
                outcome.failure = std::pair{name, std::current_exception()};
                return outcome;
            } catch (...) {
                outcome.failure = std::pair{name, std::current_exception()};
                return outcome;
            }
        }
        return outcome;
    }).then(this, [this, account, secretToStore, stop](QFuture<Outcome> done) {
        if (stop.stop_requested()) return;
        const Outcome outcome = done.result();
        // The message starts with the failing bucket, e.g. "photos: " followed by the store's
        // description in the folder-listing context.
        if (const Failure& failure = outcome.failure) {
            setStatus(
                Status::failed(failure->first + QStringLiteral(": ") +
                               AccountStore::describe(failure->second,
                                                      AccountStore::ErrorContext::listingFolder)));
            return;
        }
        QWidget* owner = parentWidget();
        const QStringList missing = outcome.missing;
        // Missing buckets do not block saving. They are reported after store() has started, and
        // only when the dialog has a parent and result() already reads Accepted.
        store(account, secretToStore);
        if (!missing.isEmpty() && owner && result() == QDialog::Accepted) {
            showAlert(owner, QStringLiteral("missingBucketsAlert"), tr("Buckets Not Found"),
                      tr("The account was saved, but these buckets don't exist: %1. Remove them "
                         "from the sidebar if you no longer need them.")
                          .arg(missing.join(QStringLiteral(", "))));
        }
    });
}

// When no secret is to be stored, nullopt reaches the store as an empty string through value_or.
void AccountForm::store(const Account& account, const std::optional<QString>& secret) {
    // The keyring is written off the GUI thread; the spinner turns meanwhile, and the form
    // stays open until it has answered.
    setStatus(Status::testing());
    const std::stop_token stop = stop_.get_token();
    store_.saveInBackground(account, secret.value_or(QString()))
        .then(this, [this, id = account.id, stop](QFuture<void> done) {
            if (std::exception_ptr error = failureOf(done)) {
                // The keyring refused the secret (or the preferences could not be written):
                // the account list is unchanged and the form stays open.
                if (!stop.stop_requested())
                    setStatus(Status::failed(AccountStore::describe(error)));
                return;
            }
            // saved() is emitted even when a stop was requested, because the store has already
            // written the account; only accept() is skipped then, the dialog having been rejected.
            emit saved(id);
            if (!stop.stop_requested()) accept();
        });
}

void AccountForm::reject() {
    // Stops the running chain, then closes the dialog; with WA_DeleteOnClose set in the
    // constructor, closing also deletes it. Esc reaches this override too.
    stop_.request_stop();
    QDialog::reject();
}

}  // namespace vandrel
