// Loads what the preview of one row shows, one row at a time: the object's bytes through the
// model's preview cache (PreviewFetcher), then the decision and the decoding
// (PreviewRules::contentOf) on the I/O pool, never on the GUI thread.
//
// Lives on the GUI thread, beside the model it is given (which must outlive it). start()
// stops the load running; a stopped load reports nothing, also when its decoding, which
// cannot be interrupted, ends later.
#pragma once

#include <QFuture>
#include <QObject>
#include <QSize>
#include <QString>

#include "browser/entry.hpp"
#include "preview/preview_content.hpp"

namespace vandrel {

class BrowserModel;

class PreviewLoader : public QObject {
    Q_OBJECT

public:
    // Images are scaled down to fit `box` (device pixels).
    PreviewLoader(BrowserModel& model, QSize box, QObject* parent = nullptr);

    // Stops the running load and loads `entry`: folders and objects above 20 MiB give the
    // icon at once, without a request; others are fetched (or found in the cache) and read.
    // finished() follows, unless the load is stopped or its fetch is cancelled elsewhere.
    void start(const Entry& entry);
    // Stops the running load, its fetch included; nothing is reported for it.
    void stop();
    // A load has started and has not reported yet.
    bool isRunning() const { return running_; }

signals:
    // The content for the entry of the last start(): image, text, icon, or failed with the
    // text of AccountStore::describe. A cancelled fetch reports nothing.
    void finished(const vandrel::PreviewContent& content);

private:
    void report(quint64 run, const PreviewContent& content);

    BrowserModel& model_;
    const QSize box_;
    QFuture<QString> fetch_;
    quint64 run_ = 0;
    bool running_ = false;
};

}  // namespace vandrel
