/*
 * Wraps one libmpv handle behind PlayerBackend. The constructor creates and configures the core,
 * initialises it and waits a bounded time for its first idle event before installing the wake-up
 * callback. From then on mpv's threads only post drain(), which empties the event queue on the Qt
 * thread and turns each event into a signal. Commands and properties go the other way: NodeBuilder
 * turns QVariants into mpv_node trees that stay valid for one call, and fromNode() copies results
 * back.
 */
#include "services/playback/mpv_player.h"

#include "services/playback/mpv_library.h"

#include <QElapsedTimer>
#include <QStringList>

#include <mpv/client.h>

#include <clocale>
#include <deque>

namespace quorvel {

namespace {

// Read only when a player is constructed, so changing it affects later players, not running ones.
QByteArray g_audioOutput;

// Builds an mpv_node tree from a QVariant; the builder owns every byte the tree points at.
class NodeBuilder {
public:
    // Recurses into lists and maps and keeps every list, value array, key array and string in a
    // deque, whose elements never move as more are appended, so earlier pointers stay valid.
    // Example: {"name":"loadfile","url":"a.mp3"} stores one list, one value vector, one key vector
    // and four strings.
    mpv_node build(const QVariant &v) {
        mpv_node node{};
        switch (v.typeId()) {
        case QMetaType::Bool:
            node.format = MPV_FORMAT_FLAG;
            node.u.flag = v.toBool() ? 1 : 0;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            node.format = MPV_FORMAT_INT64;
            node.u.int64 = v.toLongLong();
            break;
        case QMetaType::Double:
            node.format = MPV_FORMAT_DOUBLE;
            node.u.double_ = v.toDouble();
            break;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList items = v.toList();
            auto &list = m_lists.emplace_back();
            auto &values = m_values.emplace_back(items.size());
            // The vector was sized before the loop, so nested builds that append to the deques
            // leave its data pointer unchanged.
            for (qsizetype i = 0; i < items.size(); ++i) values[size_t(i)] = build(items[i]);
            list.num = int(items.size());
            list.values = values.data();
            list.keys = nullptr;
            node.format = MPV_FORMAT_NODE_ARRAY;
            node.u.list = &list;
            break;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            auto &list = m_lists.emplace_back();
            auto &values = m_values.emplace_back();
            auto &keys = m_keys.emplace_back();
            for (auto it = map.begin(); it != map.end(); ++it) {
                keys.push_back(str(it.key().toUtf8()));
                values.push_back(build(it.value()));
            }
            list.num = int(map.size());
            list.values = values.data();
            list.keys = keys.data();
            node.format = MPV_FORMAT_NODE_MAP;
            node.u.list = &list;
            break;
        }
        default:
            node.format = MPV_FORMAT_STRING;
            node.u.string = str(v.toString().toUtf8());
            break;
        }
        return node;
    }

private:
    char *str(QByteArray bytes) { return m_strings.emplace_back(std::move(bytes)).data(); }
    std::deque<QByteArray> m_strings;
    std::deque<mpv_node_list> m_lists;
    std::deque<std::vector<mpv_node>> m_values;
    std::deque<std::vector<char *>> m_keys;
};

// Copies every string out of mpv's tree, so the caller may free the node right away; unlisted
// formats give an invalid QVariant.
QVariant fromNode(const mpv_node &node) {
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return qlonglong(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i) list.append(fromNode(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), fromNode(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

QVariant fromProperty(const mpv_event_property &p) {
    switch (p.format) {
    case MPV_FORMAT_FLAG:
        return *static_cast<int *>(p.data) != 0;
    case MPV_FORMAT_INT64:
        return qlonglong(*static_cast<int64_t *>(p.data));
    case MPV_FORMAT_DOUBLE:
        return *static_cast<double *>(p.data);
    default:
        return {};   // unavailable
    }
}

// Negative codes are mpv errors; the message is the caller's label, usually the command or
// property name, followed by mpv's description.
void check(const MpvApi &mpv, int rc, const QString &what) {
    if (rc < 0) throw MpvError(rc, what + QStringLiteral(": ") + QString::fromUtf8(mpv.error_string(rc)));
}

} // namespace

MpvError::MpvError(int c, const QString &what) : std::runtime_error(what.toStdString()), code(c) {}

void MpvPlayer::setAudioOutput(const QByteArray &output) { g_audioOutput = output; }
QByteArray MpvPlayer::audioOutput() { return g_audioOutput; }

PlayerFactory mpvPlayerFactory() {
    return [](const PlayerBackend::Options &options) -> std::unique_ptr<PlayerBackend> {
        return std::make_unique<MpvPlayer>(options);
    };
}

MpvPlayer::MpvPlayer(const Options &options, QObject *parent) : MpvPlayer(MpvLibrary::api(), options, parent) {}

MpvPlayer::MpvPlayer(const MpvApi *api, const Options &options, QObject *parent) : PlayerBackend(parent), m_api(api) {
    // mpv refuses to start unless numbers are parsed the C way.
    std::setlocale(LC_NUMERIC, "C");
    // A null api means the library could not be loaded, and the loader's recorded reason becomes
    // the exception text.
    if (!m_api) throw MpvError(MPV_ERROR_GENERIC, MpvLibrary::errorString());
    m_handle = m_api->create();
    if (!m_handle) throw MpvError(MPV_ERROR_GENERIC, QStringLiteral("mpv_create failed"));

    Options all = {
        {"idle", "yes"},               // stay alive with nothing loaded
        {"video", "no"},               // audio only: no cover-art window
        {"audio-display", "no"},
        {"terminal", "no"},
        {"config", "no"},
        {"load-scripts", "no"},        // no built-in scripts to wait for at start
        {"ytdl", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"gapless-audio", "no"},       // else the end of a file is reported before it is heard
        {"audio-client-name", "Quorvel"},
        // No working sound device: play on the null output, in time, instead of
        // dropping the audio track (the file would then end at once).
        {"audio-fallback-to-null", "yes"},
    };
    // Added after the defaults but before the caller's options, which are applied last, so a
    // caller's own "ao" still wins.
    if (!g_audioOutput.isEmpty()) all.emplace_back("ao", g_audioOutput);
    all.insert(all.end(), options.begin(), options.end());
    for (const auto &[name, value] : all) m_api->set_option_string(m_handle, name.constData(), value.constData());

    // The handle is destroyed here because a constructor that throws gets no destructor call.
    if (const int rc = m_api->initialize(m_handle); rc < 0) {
        m_api->terminate_destroy(m_handle);
        m_handle = nullptr;
        check(*m_api, rc, QStringLiteral("mpv_initialize"));
    }
    // The core resets the playlist position once on its way into the idle loop; a
    // playlist built before that would start at its first entry whatever was asked.
    // Waiting for that moment costs a few milliseconds, once per player; the UI thread
    // never waits more than kIdleWait in all, however many events come first.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Recomputed on each pass, so a stream of other events cannot stretch the total wait:
        // after 240 ms, only 0.01 s is left for the next wait.
        const double left = double(kIdleWait.count() - waited.elapsed()) / 1000.0;
        if (left <= 0) break;
        const mpv_event *e = m_api->wait_event(m_handle, left);
        // MPV_EVENT_NONE means the wait timed out; any other event read here is dropped and emits
        // no signal.
        if (e->event_id == MPV_EVENT_IDLE) markSettled();
        if (e->event_id == MPV_EVENT_IDLE || e->event_id == MPV_EVENT_NONE) break;
    }
    // Not settled yet: the IDLE event still comes through drain(), and AudioService
    // gives the core its first source only then.
    m_api->set_wakeup_callback(m_handle, &MpvPlayer::wakeup, this);
}

// The callback is removed before the core is destroyed, so no mpv thread calls wakeup() on a dying
// object.
MpvPlayer::~MpvPlayer() {
    if (!m_handle) return;
    m_api->set_wakeup_callback(m_handle, nullptr, nullptr);
    m_api->terminate_destroy(m_handle);
}

void MpvPlayer::wakeup(void *self) {
    // Called on one of mpv's threads: only hand over to the Qt thread, once per burst.
    auto *player = static_cast<MpvPlayer *>(self);
    // exchange() returns the old flag, so only the first wake-up of a burst posts a drain. drain()
    // clears the flag before it reads, so an event arriving mid-drain still gets a post of its
    // own.
    if (!player->m_drainPosted.exchange(true))
        QMetaObject::invokeMethod(player, &MpvPlayer::drain, Qt::QueuedConnection);
}

void MpvPlayer::drain() {
    m_drainPosted = false;
    for (;;) {
        // A zero timeout returns MPV_EVENT_NONE at once when the queue is empty, which ends the
        // drain.
        mpv_event *e = m_api->wait_event(m_handle, 0);
        switch (e->event_id) {
        case MPV_EVENT_NONE:
            return;
        case MPV_EVENT_PROPERTY_CHANGE: {
            // The property data belongs to mpv and lasts only until the next wait_event, so it is
            // converted before the loop goes on.
            const auto *p = static_cast<mpv_event_property *>(e->data);
            emit propertyChanged(QByteArray(p->name), fromProperty(*p));
            break;
        }
        case MPV_EVENT_START_FILE:
            emit startFile(static_cast<mpv_event_start_file *>(e->data)->playlist_entry_id);
            break;
        case MPV_EVENT_FILE_LOADED:
            emit fileLoaded();
            break;
        case MPV_EVENT_SEEK:
            emit seekStarted();
            break;
        case MPV_EVENT_IDLE:
            markSettled();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(e->data);
            // mpv's error code means something only when the reason is an error; every other
            // ending carries an empty text.
            const QString error = end->reason == MPV_END_FILE_REASON_ERROR
                                      ? QString::fromUtf8(m_api->error_string(end->error))
                                      : QString();
            emit endFile(end->playlist_entry_id, int(end->reason), error);
            break;
        }
        default:
            break;
        }
    }
}

// The builder lives until the call returns, so the argument tree's pointers stay valid while mpv
// reads them. A failure is labelled with the "name" argument.
QVariant MpvPlayer::command(const QVariantMap &named) {
    NodeBuilder builder;
    mpv_node args = builder.build(named);
    mpv_node result{};
    check(*m_api, m_api->command_node(m_handle, &args, &result), named.value(QStringLiteral("name")).toString());
    QVariant out = fromNode(result);
    m_api->free_node_contents(&result);
    return out;
}

// All UTF-8 copies are made before any pointer is taken, so argv never points into storage that a
// later push_back moves; the closing null ends the list for mpv.
void MpvPlayer::command(const QStringList &args) {
    std::vector<QByteArray> bytes;
    std::vector<const char *> argv;
    for (const QString &a : args) bytes.push_back(a.toUtf8());
    for (const QByteArray &b : bytes) argv.push_back(b.constData());
    argv.push_back(nullptr);
    check(*m_api, m_api->command(m_handle, argv.data()), args.value(0));
}

void MpvPlayer::set(const char *name, const QVariant &value) {
    NodeBuilder builder;
    mpv_node node = builder.build(value);
    check(*m_api, m_api->set_property(m_handle, name, MPV_FORMAT_NODE, &node), QString::fromUtf8(name));
}

// Unlike set(), any failure, an unavailable property included, gives an invalid QVariant instead
// of a throw.
QVariant MpvPlayer::get(const char *name) const {
    mpv_node node{};
    if (m_api->get_property(m_handle, name, MPV_FORMAT_NODE, &node) < 0) return {};
    QVariant out = fromNode(node);
    m_api->free_node_contents(&node);
    return out;
}

void MpvPlayer::observe(const char *name, Format format) {
    const mpv_format f = format == Format::Flag    ? MPV_FORMAT_FLAG
                         : format == Format::Int64 ? MPV_FORMAT_INT64
                                                   : MPV_FORMAT_DOUBLE;
    m_api->observe_property(m_handle, 0, name, f);
}

} // namespace quorvel
