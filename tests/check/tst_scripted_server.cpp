// The loopback fixture itself: what the other tests rely on it to do.
#include "tests/support/scripted_server.h"

#include <QTcpSocket>
#include <QTest>

namespace {

QByteArray Exchange(QTcpSocket& socket, const QByteArray& request) {
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray reply;
    while (socket.waitForReadyRead(2000))
        reply += socket.readAll();
    return reply;
}

} // namespace

class TestScriptedServer : public QObject {
    Q_OBJECT

private slots:
    void recordsHeadsAndTakesStepsInOrder() {
        ScriptedServer server;
        server.Enqueue({"first", ScriptedServer::Step::After::Close, 0});
        server.Enqueue({"second", ScriptedServer::Step::After::Close, 50});

        for (const QByteArray expected : {"first", "second"}) {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", server.Port());
            QVERIFY(socket.waitForConnected(5000));
            QCOMPARE(Exchange(socket, "GET / HTTP/1.1\r\nA: b\r\n\r\n"), expected);
        }
        QCOMPARE(server.Requests(), QList<QByteArray>({"GET / HTTP/1.1\r\nA: b\r\n\r\n",
                                                       "GET / HTTP/1.1\r\nA: b\r\n\r\n"}));
        QCOMPARE(server.ConnectionCount(), 2);
    }

    void answersPipelinedHeadsOneByOne() {
        ScriptedServer server;
        server.SetHandler([](const QByteArray& head) {
            return ScriptedServer::Step{ScriptedServer::Ok(head.left(5)), {}, 0};
        });
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", server.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /a\r\n\r\nGET /b\r\n\r\n");
        QByteArray reply;
        QTRY_VERIFY_WITH_TIMEOUT((reply += socket.readAll()).count("HTTP/1.1 200") == 2, 5000);
        QCOMPARE(reply, ScriptedServer::Ok("GET /") + ScriptedServer::Ok("GET /"));
        QCOMPARE(server.Requests().size(), 2);
    }

    // A dripping step sends its reply piece by piece at its pace, and counts
    // as sent once the last piece is out.
    void dripsTheReplyAndCountsItSent() {
        ScriptedServer server;
        server.Enqueue({"abcdefgh", ScriptedServer::Step::After::Keep, 0, 3, 150});
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", server.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /\r\n\r\n");
        QVERIFY(socket.waitForReadyRead(5000));
        QCOMPARE(socket.readAll(), QByteArray("abc"));
        QCOMPARE(server.RepliesSent(), 0);
        QByteArray rest;
        QTRY_VERIFY_WITH_TIMEOUT((rest += socket.readAll()) == "defgh", 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server.RepliesSent(), 1, 5000);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    void resetAndSilence() {
        ScriptedServer server;
        server.Enqueue({"", ScriptedServer::Step::After::Reset, 0});
        server.Enqueue({"", ScriptedServer::Step::After::Silent, 0});
        {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", server.Port());
            QVERIFY(socket.waitForConnected(5000));
            QCOMPARE(Exchange(socket, "GET /\r\n\r\n"), QByteArray());
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        }
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", server.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /\r\n\r\n");
        QVERIFY(!socket.waitForReadyRead(300));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        server.CloseConnections();
        QVERIFY(socket.waitForDisconnected(5000) ||
                socket.state() == QAbstractSocket::UnconnectedState);
    }
};

QTEST_GUILESS_MAIN(TestScriptedServer)
#include "tst_scripted_server.moc"
