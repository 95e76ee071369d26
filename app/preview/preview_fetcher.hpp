// The copy of an object that a preview shows, fetched into the preview cache (see
// PreviewCache) for one BrowserModel: reused when present with the object's size, else
// downloaded.
//
// One fetch runs at a time per model, as the selection it follows: starting one for another
// copy stops the one running, while asking again for the copy being fetched returns the same
// future (one download for the preview pane and the preview window alike). Cancelling the
// returned future stops its download as well. A stopped fetch ends cancelled, never failed,
// once its request has stopped (promptly, even when the service is silent); by then nothing of
// it is left in the cache, since a copy only ever lands there whole.
//
// The fetcher is a child of its model: destroying the model stops the fetch, whose future
// then ends cancelled. GUI thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>
#include <stop_token>

#include "browser/entry.hpp"

namespace vandrel {

class BrowserModel;

class PreviewFetcher : public QObject {
    Q_OBJECT

public:
    // The fetcher of `model`, made on first use.
    static PreviewFetcher& of(BrowserModel& model);
    ~PreviewFetcher() override;

    // A local file holding the object's bytes.
    QFuture<QString> fetch(const Entry& entry);

private:
    explicit PreviewFetcher(BrowserModel& model);
    void stop();

    // The fetch running: the cache file it fills, the future handed out, and its stop.
    struct Running {
        QString file;
        QFuture<QString> future;
        std::stop_source stop;
    };

    BrowserModel& model_;
    std::optional<Running> running_;
};

}  // namespace vandrel
