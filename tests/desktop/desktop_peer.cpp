// Another program on the test's display, for what xclip cannot play:
//   desktop_peer own html|image|vanishing TEXT
//       owns the clipboard with TEXT as HTML only, an image only, or as text
//       that it never hands over: asked for its data, it ends on the spot,
//       as a program that crashes or is closed mid-paste. Prints "owned"
//       once it owns the clipboard; ends when another program takes it.
//   desktop_peer drag text|file VALUE
//       shows a small window titled "desktop_peer"; a press in it drags
//       VALUE (a text, or the file at that path) until the button goes up,
//       then prints "dropped" and serves the drop until it is ended.
//   desktop_peer screenshot PICTURE.png
//       saves the whole screen.
//   desktop_peer ping WINDOW MILLISECONDS
//       asks the window's program whether it is alive, as a window manager
//       does (_NET_WM_PING); exits with 0 when the answer comes in time.
//       The program answers from its event loop: a busy one answers late.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Offers text whose bytes it never gives: the first read of them ends the
// program without a word.
class VanishingText : public QMimeData {
public:
    explicit VanishingText(const QString& text) { setText(text); }

protected:
    QVariant retrieveData(const QString&, QMetaType) const override {
        std::fflush(stdout);
        ::_exit(0);
    }
};

class DragSource : public QWidget {
public:
    DragSource(bool file, const QString& value) : file_(file), value_(value) {
        setWindowTitle(QStringLiteral("desktop_peer"));
        setFixedSize(160, 80);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        if (file_)
            data->setUrls({QUrl::fromLocalFile(value_)});
        else
            data->setText(value_);
        // The drag ends at the drop, but the target asks for the data only
        // then: like any program, the source stays to give it.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        std::puts("dropped");
        std::fflush(stdout);
    }

private:
    bool file_;
    QString value_;
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

int Ping(xcb_window_t window, int milliseconds) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Let go on every way out, so that a leak check at the end finds nothing.
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> hold(connection,
                                                                              xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answer goes to the root window, to whoever listens there.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
    const uint32_t stamp = static_cast<uint32_t>(::getpid());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = stamp;
    event.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
    pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (int left = milliseconds; left > 0; left -= 10) {
        while (xcb_generic_event_t* got = xcb_poll_for_event(connection)) {
            const auto* answer = reinterpret_cast<xcb_client_message_event_t*>(got);
            const bool ours = (got->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                              answer->type == protocols && answer->data.data32[0] == ping &&
                              answer->data.data32[1] == stamp;
            std::free(got);
            if (ours)
                return 0;
        }
        if (xcb_connection_has_error(connection))
            return 2;
        ::poll(&wait, 1, 10);
    }
    return 1;
}

int Usage() {
    std::fputs("usage: desktop_peer own html|image|vanishing TEXT | drag text|file VALUE | "
               "screenshot PICTURE.png | ping WINDOW MILLISECONDS\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "ping") == 0)
        return Ping(static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0)),
                    std::atoi(argv[3]));
    QApplication application(argc, argv);
    const QStringList words = QApplication::arguments().mid(1);
    if (words.size() == 2 && words[0] == QLatin1String("screenshot"))
        return QGuiApplication::primaryScreen()->grabWindow(0).save(words[1]) ? 0 : 1;
    if (words.size() != 3)
        return Usage();
    const QString& kind = words[1];
    const QString& value = words[2];
    if (words[0] == QLatin1String("drag") &&
        (kind == QLatin1String("text") || kind == QLatin1String("file"))) {
        DragSource source(kind == QLatin1String("file"), value);
        source.move(0, 0);
        source.show();
        return QApplication::exec();
    }
    if (words[0] != QLatin1String("own"))
        return Usage();
    QMimeData* data = nullptr;
    if (kind == QLatin1String("html")) {
        data = new QMimeData;
        data->setHtml(value);
    } else if (kind == QLatin1String("image")) {
        data = new QMimeData;
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::red);
        data->setImageData(image);
    } else if (kind == QLatin1String("vanishing")) {
        data = new VanishingText(value);
    } else {
        return Usage();
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // Ends once another program owns the clipboard.
    QObject::connect(clipboard, &QClipboard::dataChanged, &application, [clipboard] {
        if (!clipboard->ownsClipboard())
            QApplication::quit();
    });
    std::puts(clipboard->ownsClipboard() ? "owned" : "not owned");
    std::fflush(stdout);
    return QApplication::exec();
}
