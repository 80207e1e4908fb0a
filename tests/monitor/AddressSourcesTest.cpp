#include "ChangeVote.h"
#include "IpSourceList.h"
#include "LookupCycle.h"
#include "PageFetcher.h"
#include "ScriptedHttpServer.h"
#include "SettingsStore.h"
#include "SourceAnswer.h"
#include "TempSettings.h"
#include "TestMain.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <memory>

namespace {
using Response = ScriptedHttpServer::Response;
const QByteArray ProductPath = "/extras/GetExternalIP.asp";
const QByteArray ServicePath = "/ip";
const QString TlsFolder = QStringLiteral(NETQUILL_SOURCE_DIR "/tests/notify/tls");

/// A lookup cycle over four scripted local servers, one source each, with its own store.
struct ChainRig {
    TempSettings temp;
    SettingsStore store{QStringLiteral("Netquill")};
    std::array<ScriptedHttpServer, 4> servers;
    PageFetcher fetcher;
    std::unique_ptr<LookupCycle> cycle;
    QList<IpSource> sources;
    QList<QByteArray> paths;
    QList<int> asked; // server index of every request for a source's own path, in order
    QString status;
    QList<QString> shown;
    QList<QString> answeredBy; // the source each finished lookup names
    QStringList confirmedBy;   // of the last lookup

    /// spread: each server at a loopback address of its own, as sources of different hosts.
    explicit ChainRig(bool spread = false)
    {
        for (int i = 1; spread && i < int(servers.size()); ++i)
            QVERIFY(servers[i].listenOn(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 1))));
        for (ScriptedHttpServer &server : servers) {
            QVERIFY(server.acceptTls(TlsFolder));
            server.setResponse("/moved", Response::ok("203.0.113.77\n", "text/plain"));
        }
        fetcher.setTimeout(1000);
        cycle =
            std::make_unique<LookupCycle>(store, &fetcher, servers[0].url(QString::fromLatin1(ProductPath)),
                                          [] { return QStringLiteral("192.168.1.20"); });
        QObject::connect(cycle.get(), &LookupCycle::statusChanged,
                         [this](const QString &text) { status = text; });
        QObject::connect(cycle.get(), &LookupCycle::addressesShown,
                         [this](const IpSnapshot &current) { shown.append(current.external); });
        QObject::connect(cycle.get(), &LookupCycle::finished, [this](const LookupResult &result) {
            if (result.answered())
                answeredBy.append(result.source);
            confirmedBy = result.confirmedBy;
        });
        store.SaveSetting(SettingKeys::OldInternal, QStringLiteral("192.168.1.20"));
        store.SaveSetting(SettingKeys::OldExternal, QStringLiteral("198.51.100.1"));
        cycle->LoadPrevious();
    }

    /// Server i becomes the next source, scripted by a behaviour name.
    void add(const QString &behaviour)
    {
        const int i = int(sources.size());
        if (behaviour == QLatin1String("dns, nobody answers")) {
            // Nothing listens on port 53 here: the query fails and the next source is asked.
            sources.append(IpSource{false, QUrl(QStringLiteral("dns://127.0.0.1/myip.test?type=A")), true});
            return;
        }
        ScriptedHttpServer &server = servers[i];
        const bool product = behaviour.startsWith(QLatin1String("product"));
        const QByteArray path = product ? ProductPath : ServicePath;
        QObject::connect(&server, &ScriptedHttpServer::requestReceived,
                         [this, i, path](const QByteArray &got) {
                             if (got == path)
                                 asked.append(i);
                         });
        const QHash<QString, Response> responses = {
            {"500", Response::status(500, "203.0.113.9")},
            {"page", Response::ok("<html><body>Sign in to use this network</body></html>")},
            {"address", Response::ok(" 203.0.113.5\n", "text/plain")},
            {"other address", Response::ok("203.0.113.6", "text/plain")},
            {"third address", Response::ok("203.0.113.8", "text/plain")},
            {"v6 address", Response::ok("2001:db8::5", "text/plain")},
            {"mapped address", Response::ok("::ffff:203.0.113.5", "text/plain")},
            {"loopback", Response::ok("127.0.0.1", "text/plain")},
            {"stored address", Response::ok("198.51.100.1", "text/plain")},
            {"off", Response::ok("203.0.113.99", "text/plain")},
            {"hang", Response::hang()},
            {"302", Response::redirect("/moved")},
            {"301", Response::redirect("/moved", 301)},
            {"to another port", Response::redirect(servers[(i + 1) % 4].url("/moved").toEncoded())},
            {"to localhost",
             Response::redirect("http://localhost:" + QByteArray::number(server.port()) + "/moved")},
            {"upgrade", Response::ok("203.0.113.44", "text/plain")},
            {"upgrade, then moved", Response::redirect(server.secureUrl("/moved").toEncoded())},
            {"https to http", Response::redirect(server.url("/moved").toEncoded())},
            {"to a portal", Response::redirect("/portal")},
            {"loop", Response::redirect("/loop")},
            {"product", Response::ok("<b>198.51.100.7</b>")},
            {"product elsewhere", Response::redirect("/moved")},
            {"product error", Response::ok("Internal Error")},
        };
        if (behaviour.startsWith(QLatin1String("answers ")))
            server.setResponse(path, Response::ok(behaviour.mid(8).toUtf8(), "text/plain"));
        if (behaviour == QLatin1String("refused"))
            server.close();
        else if (responses.contains(behaviour))
            server.setResponse(path, responses.value(behaviour));
        // Told to come back over https first: the same address, answered over TLS.
        if (behaviour.startsWith(QLatin1String("upgrade")))
            server.enqueue(path, Response::redirect(server.secureUrl(QString::fromLatin1(path)).toEncoded()));
        server.setResponse("/portal", Response::ok("<html><body>Sign in first</body></html>"));
        server.setResponse("/loop", Response::redirect("/loop2"));
        server.setResponse("/loop2", Response::redirect("/loop"));
        const QUrl url = behaviour == QLatin1String("https to http")
                             ? server.secureUrl(QString::fromLatin1(path))
                             : server.url(QString::fromLatin1(path));
        sources.append(IpSource{product, product ? QUrl() : url, behaviour != QLatin1String("off")});
    }

    /// Runs one lookup to the end of its chain.
    bool run()
    {
        cycle->setSources(sources);
        cycle->Refresh();
        return QTest::qWaitFor([this] { return !cycle->busy(); }, 10000);
    }
};
} // namespace

class AddressSourcesTest : public QObject {
    Q_OBJECT
private slots:
    void addressValidation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        const auto row = [](const char *text, bool address) {
            QTest::newRow(text) << QString::fromUtf8(text) << address;
        };
        row("203.0.113.5", true);
        row("0.0.0.0", true);
        row("255.255.255.255", true);
        row("2001:db8::1", true);
        row("2001:DB8::1", true);
        row("2001:0db8:0000:0000:0000:0000:0000:0001", true);
        row("::1", true);
        row("::ffff:192.0.2.1", true);
        row("", false);
        row("1", false);
        row("203.0.113", false);
        row("203.0.113.256", false);
        row("203.0.113.05", false);
        row("0x7f.0.0.1", false);
        row("203.0.113.5.", false);
        row("203.0.113.5 203.0.113.6", false);
        row(" 203.0.113.5", false);
        row("\xEF\xBC\x92"
            "03.0.113.5",
            false); // a full-width digit
        row("[2001:db8::1]", false);
        row("fe80::1%eth0", false);
        row("fe80::1%1", false);
        row("2001:db8::1/64", false);
        row("2001:db8:::1", false);
        row("1:2:3:4:5:6:7:8:9", false);
        row("<b>203.0.113.5</b>", false);
        row("error", false);
        row("abcd", false);
        row("0000:0000:0000:0000:0000:0000:0000:0000:1", false);
    }
    void addressValidation()
    {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QCOMPARE(SourceAnswer::isAddress(text), address);
    }

    /// A bare answer as taken (empty: refused), and whether it counts against a new IPv6 address.
    void judging_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("againstIPv6");
        const auto row = [](const char *source, const char *answer, const char *taken, bool against = true) {
            QTest::addRow("%s from %s", answer, source) << source << answer << taken << against;
        };
        const char *offered = "https://api.ipify.org/";
        const char *custom = "https://ip.example.net/ip";
        row(offered, "::ffff:198.51.100.1", "198.51.100.1");
        row("https://api4.ipify.org", "::ffff:198.51.100.1", "198.51.100.1", false);
        row("https://api6.ipify.org", "::ffff:198.51.100.1", "");
        row("https://api6.ipify.org", "198.51.100.1", "");
        row("https://api4.ipify.org", "2001:db8::5", "");
        for (const char *nobodys : {"::1", "::ffff:127.0.0.1", "0.0.0.0", "::", "255.255.255.255",
                                    "224.0.0.1", "169.254.1.1", "fe80::1"})
            row(custom, nobodys, "");
        for (const char *inside : {"10.0.0.1", "172.31.255.1", "192.168.1.1", "100.64.0.1", "fd00::1"}) {
            row(offered, inside, "");
            row(custom, inside, inside);
        }
        row(IpSourceList::OpenDnsIPv4, "10.0.0.1", "");
        row("dns://192.0.2.53/myip.test?type=A", "10.0.0.1", "10.0.0.1", false);
    }
    void judging()
    {
        QFETCH(QString, source);
        QFETCH(QString, answer);
        QFETCH(QString, taken);
        QFETCH(bool, againstIPv6);
        const IpSource from{false, QUrl(source)};
        const SourceAnswer::Result result = SourceAnswer::judgeAddress(from, answer);
        QCOMPARE(result.address, taken);
        QCOMPARE(result.refusal.isEmpty(), !taken.isEmpty());
        ChangeVote vote("2001:db8::7", "first");
        QVERIFY(taken.isEmpty() || vote.add(taken, "other", from.family()) == againstIPv6);
    }

    void storedList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read"); // the list as read, written out again
        const QString fallback = QStringLiteral("default");
        QTest::newRow("default") << "default" << fallback;
        QTest::newRow("services and switched-off entries")
            << "https://api.ipify.org -default -http://127.0.0.1:8080/ip"
            << "https://api.ipify.org -default -http://127.0.0.1:8080/ip";
        QTest::newRow("any white space separates") << " default\t https://icanhazip.com\n"
                                                   << "default https://icanhazip.com";
        QTest::newRow("IPv6 host") << "http://[::1]:8080/ip"
                                   << "http://[::1]:8080/ip";
        QTest::newRow("empty") << "" << fallback;
        QTest::newRow("white space only") << " \t " << fallback;
        QTest::newRow("nothing switched on") << "-default -https://api.ipify.org" << fallback;
        QTest::newRow("letter case of the token") << "Default" << fallback;
        QTest::newRow("bare host") << "default api.ipify.org" << fallback;
        QTest::newRow("other scheme") << "default ftp://example.com/ip" << fallback;
        QTest::newRow("file") << "default file:///etc/passwd" << fallback;
        QTest::newRow("user and password") << "default https://me:secret@example.com/ip" << fallback;
        QTest::newRow("fragment") << "default https://example.com/ip#x" << fallback;
        QTest::newRow("no host") << "default https:///ip" << fallback;
        QTest::newRow("listed twice") << "https://api.ipify.org default https://api.ipify.org" << fallback;
        QTest::newRow("lone dash") << "default -" << fallback;
        QTest::newRow("control character") << QString::fromUtf8("default\x01") << fallback;
        QTest::newRow("URL too long") << "default https://example.com/" + QString(1100, 'a') << fallback;
        QString many = QStringLiteral("default");
        for (int i = 0; i < 16; ++i)
            many += QStringLiteral(" https://example.com/%1").arg(i);
        QTest::newRow("too many entries") << many << fallback;
    }
    void storedList()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        const QList<IpSource> sources = IpSourceList::read(stored);
        QCOMPARE(IpSourceList::format(sources), read);
        QCOMPARE(IpSourceList::read(read), sources);
    }

    void fallback_data()
    {
        QTest::addColumn<QStringList>("behaviours"); // one source per server, in order
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("shown"); // empty: nothing shown, the store keeps its value
        QTest::addColumn<QList<int>>("asked");
        const QString finished = LookupCycle::StatusFinished;
        const QString failed = LookupCycle::StatusFailed;
        QTest::newRow("refused, 500, page, address") << QStringList{"refused", "500", "page", "address"}
                                                     << finished << "203.0.113.5" << QList<int>{1, 2, 3};
        QTest::newRow("first answer ends the lookup")
            << QStringList{"address", "500"} << finished << "203.0.113.5" << QList<int>{0};
        QTest::newRow("all fail") << QStringList{"refused", "500", "page", "hang"} << failed << ""
                                  << QList<int>{1, 2, 3};
        QTest::newRow("product page first, markup kept")
            << QStringList{"product", "address"} << finished << "<b>198.51.100.7</b>" << QList<int>{0};
        QTest::newRow("product page error, then a service")
            << QStringList{"product error", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        QTest::newRow("switched off, not asked")
            << QStringList{"off", "address"} << finished << "203.0.113.5" << QList<int>{1};
        QTest::newRow("a DNS source that fails, then a service")
            << QStringList{"dns, nobody answers", "address"} << finished << "203.0.113.5" << QList<int>{1};
        QTest::newRow("loopback refused, then a service")
            << QStringList{"loopback", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        QTest::newRow("time-out, then a service")
            << QStringList{"hang", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        // A service's redirect is followed only to the same address over https; any other fails it.
        QTest::newRow("302 to another path alone") << QStringList{"302"} << failed << "" << QList<int>{0};
        QTest::newRow("failure, then 301 to another path, then a service")
            << QStringList{"500", "301", "address"} << finished << "203.0.113.5" << QList<int>{0, 1, 2};
        QTest::newRow("to another port, then a service")
            << QStringList{"to another port", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        QTest::newRow("to localhost alone") << QStringList{"to localhost"} << failed << "" << QList<int>{0};
        QTest::newRow("https to http alone") << QStringList{"https to http"} << failed << "" << QList<int>{0};
        QTest::newRow("upgraded to https")
            << QStringList{"upgrade", "address"} << finished << "203.0.113.44" << QList<int>{0, 0};
        QTest::newRow("upgraded, then moved on over https, then a service")
            << QStringList{"upgrade, then moved", "address"} << finished << "203.0.113.5"
            << QList<int>{0, 0, 1};
        QTest::newRow("redirected to a portal, then a service")
            << QStringList{"to a portal", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        QTest::newRow("redirect loop alone") << QStringList{"loop"} << failed << "" << QList<int>{0};
        QTest::newRow("redirect loop, then a service")
            << QStringList{"loop", "address"} << finished << "203.0.113.5" << QList<int>{0, 1};
        // The product's page keeps its rule: a completion elsewhere is no answer and changes nothing.
        QTest::newRow("product page redirected elsewhere alone")
            << QStringList{"product elsewhere"} << LookupCycle::StatusLooking << "" << QList<int>{0};
    }
    void fallback()
    {
        QFETCH(QStringList, behaviours);
        QFETCH(QString, status);
        QFETCH(QString, shown);
        QFETCH(QList<int>, asked);
        ChainRig rig;
        for (const QString &behaviour : behaviours)
            rig.add(behaviour);
        QVERIFY(rig.run());
        QCOMPARE(rig.status, status);
        QCOMPARE(rig.asked, asked);
        QCOMPARE(rig.store.GetSetting(SettingKeys::OldExternal),
                 shown.isEmpty() ? QStringLiteral("198.51.100.1") : shown);
        if (shown.isEmpty()) {
            QVERIFY(rig.shown.isEmpty());
            QVERIFY(rig.answeredBy.isEmpty());
            return;
        }
        QCOMPARE(rig.shown, QList<QString>{shown});
        const IpSource &answering = rig.sources.at(asked.last());
        const IpSource named{answering.productPage, answering.productPage
                                                        ? rig.servers[0].url(QString::fromLatin1(ProductPath))
                                                        : answering.url};
        QCOMPARE(rig.answeredBy, QList<QString>{named.displayName()});
    }

    void confirmation_data()
    {
        QTest::addColumn<bool>("confirming");
        QTest::addColumn<QStringList>("behaviours"); // one source per server, each of its own host
        QTest::addColumn<QString>("shown");          // empty: the sources disagreed
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QList<int>>("agreeing"); // the sources named as confirming
        QTest::newRow("agreed") << true << QStringList{"address", "address"} << "203.0.113.5"
                                << QList<int>{0, 1} << QList<int>{0, 1};
        QTest::newRow("the second source down: the change stands")
            << true << QStringList{"address", "500"} << "203.0.113.5" << QList<int>{0, 1} << QList<int>{};
        QTest::newRow("disagreed, no third")
            << true << QStringList{"address", "other address"} << "" << QList<int>{0, 1} << QList<int>{};
        QTest::newRow("the third sides with the first")
            << true << QStringList{"address", "other address", "address"} << "203.0.113.5"
            << QList<int>{0, 1, 2} << QList<int>{0, 2};
        QTest::newRow("the third sides with the second")
            << true << QStringList{"address", "other address", "other address"} << "203.0.113.6"
            << QList<int>{0, 1, 2} << QList<int>{1, 2};
        QTest::newRow("three answers, no majority")
            << true << QStringList{"address", "other address", "third address", "address"} << ""
            << QList<int>{0, 1, 2} << QList<int>{};
        // A source of either family still giving the stored IPv4 address contradicts a new IPv6 one.
        QTest::newRow("the other family contradicts")
            << true << QStringList{"v6 address", "stored address"} << "" << QList<int>{0, 1} << QList<int>{};
        QTest::newRow("a mapped answer is its IPv4 address")
            << true << QStringList{"mapped address", "address"} << "203.0.113.5" << QList<int>{0, 1}
            << QList<int>{0, 1};
        QTest::newRow("the stored address needs no confirmation")
            << true << QStringList{"stored address", "other address"} << "198.51.100.1" << QList<int>{0}
            << QList<int>{};
        QTest::newRow("a page's markup cannot be confirmed")
            << true << QStringList{"product", "address"} << "<b>198.51.100.7</b>" << QList<int>{0}
            << QList<int>{};
        QTest::newRow("switched off") << false << QStringList{"address", "other address"} << "203.0.113.5"
                                      << QList<int>{0} << QList<int>{};
    }
    void confirmation()
    {
        QFETCH(bool, confirming);
        QFETCH(QStringList, behaviours);
        QFETCH(QString, shown);
        QFETCH(QList<int>, asked);
        QFETCH(QList<int>, agreeing);
        ChainRig rig(true);
        for (const QString &behaviour : behaviours)
            rig.add(behaviour);
        rig.cycle->setConfirming(confirming);
        QSignalSpy ended(rig.cycle.get(), &LookupCycle::finished);
        QVERIFY(rig.run());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QCOMPARE(rig.asked, asked);
        QStringList names;
        for (int i : agreeing)
            names.append(rig.sources.at(i).displayName());
        QCOMPARE(rig.confirmedBy, names);
        if (!shown.isEmpty()) {
            QCOMPARE(rig.status, LookupCycle::StatusFinished);
            QCOMPARE(rig.store.GetSetting(SettingKeys::OldExternal), shown);
            QCOMPARE(rig.shown, QList<QString>{shown});
            return;
        }
        // Nothing shown or stored; the status names every answer and its source.
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.store.GetSetting(SettingKeys::OldExternal), QStringLiteral("198.51.100.1"));
        const QStringList answered{"address",        "203.0.113.5", "other address", "203.0.113.6",
                                   "third address",  "203.0.113.8", "v6 address",    "2001:db8::5",
                                   "stored address", "198.51.100.1"};
        QStringList answers;
        for (int i : asked)
            answers.append(answered.at(answered.indexOf(behaviours.at(i)) + 1) + " (" +
                           rig.sources.at(i).displayName() + ")");
        QCOMPARE(rig.status, LookupCycle::StatusDisagree + answers.join(", "));
        QCOMPARE(ended.first().at(0).value<LookupResult>().outcome, LookupResult::Outcome::Disagreement);
    }

    // The system replaces a temporary IPv6 address within its prefix every day or so: for a public
    // source that is no change, though the newer address is shown and stored.
    void temporaryIPv6AddressIsNoChange_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<bool>("changed");
        const QString stored = QStringLiteral("2001:db8:1:2::5");
        QTest::newRow("rotated within the /64")
            << stored << "answers 2001:db8:1:2:8c1e:3fa:11b2:9" << 64 << false;
        QTest::newRow("a new prefix") << stored << "answers 2001:db8:1:3::5" << 64 << true;
        QTest::newRow("within a /56 the user set") << stored << "answers 2001:db8:1:3::9" << 56 << false;
        QTest::newRow("IPv4 stored, IPv6 now") << "198.51.100.1"
                                               << "answers 2001:db8:1:2::5" << 64 << true;
        QTest::newRow("the product's page as it answers") << stored << "product v6" << 64 << true;
    }
    void temporaryIPv6AddressIsNoChange()
    {
        QFETCH(QString, stored);
        QFETCH(QString, behaviour);
        QFETCH(int, prefix);
        QFETCH(bool, changed);
        ChainRig rig;
        rig.store.SaveSetting(SettingKeys::OldExternal, stored);
        rig.cycle->LoadPrevious();
        const bool product = behaviour == QLatin1String("product v6");
        rig.add(product ? QStringLiteral("product") : behaviour);
        const QString answer = product ? QStringLiteral("2001:db8:1:2::77") : behaviour.mid(8);
        if (product)
            rig.servers[0].setResponse(ProductPath, Response::ok(answer.toUtf8()));
        rig.cycle->setIPv6Prefix(prefix);
        QSignalSpy ended(rig.cycle.get(), &LookupCycle::finished);
        QVERIFY(rig.run());
        QCOMPARE(ended.size(), 1);
        const auto result = ended.first().at(0).value<LookupResult>();
        QCOMPARE(result.changed, changed);
        QCOMPARE(rig.shown, QList<QString>{answer});
        QCOMPARE(rig.store.GetSetting(SettingKeys::OldExternal), answer);
    }

    void pauseAskedFor_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter"); // empty: no header
        QTest::addColumn<bool>("product");
        QTest::addColumn<qint64>("asideSeconds"); // -1: not set aside
        QTest::addColumn<bool>("alone");          // no other source to turn to
        QTest::addColumn<QByteArray>("stored");   // the file of pauses before; %1: the first source
        const QDateTime hour = QDateTime::currentDateTimeUtc().addSecs(3600);
        const auto inAnHour = [&](const QString &format) {
            return QLocale::c().toString(hour, format).toLatin1();
        };
        QTest::newRow("429, seconds")
            << 429 << QByteArray("120") << false << qint64(120) << false << QByteArray();
        QTest::newRow("503, a date, +0000") << 503 << hour.toString(Qt::RFC2822Date).toLatin1() << false
                                            << qint64(3600) << false << QByteArray();
        QTest::newRow("the preferred date") << 429 << inAnHour("ddd, dd MMM yyyy HH:mm:ss 'GMT'") << false
                                            << qint64(3600) << false << QByteArray();
        QTest::newRow("UTC for GMT") << 429 << inAnHour("ddd, dd MMM yyyy HH:mm:ss 'UTC'") << false
                                     << qint64(3600) << false << QByteArray();
        QTest::newRow("RFC 850 date") << 503 << inAnHour("dddd, dd-MMM-yy HH:mm:ss 'GMT'") << false
                                      << qint64(3600) << false << QByteArray();
        QTest::newRow("asctime date")
            << 429
            << inAnHour("ddd MMM ") + QByteArray::number(hour.date().day()).rightJustified(2) +
                   inAnHour(" HH:mm:ss yyyy")
            << false << qint64(3600) << false << QByteArray();
        QTest::newRow("bounded to a day")
            << 429 << QByteArray("99999999") << false << qint64(24 * 3600) << false << QByteArray();
        QTest::newRow("too many seconds to count, a day")
            << 429 << QByteArray(30, '9') << false << qint64(24 * 3600) << false << QByteArray();
        QTest::newRow("429 without the header")
            << 429 << QByteArray() << false << qint64(-1) << false << QByteArray();
        QTest::newRow("500 with the header")
            << 500 << QByteArray("120") << false << qint64(-1) << false << QByteArray();
        QTest::newRow("not a number")
            << 429 << QByteArray("-5") << false << qint64(-1) << false << QByteArray();
        QTest::newRow("Netquill's page keeps its rules")
            << 429 << QByteArray("120") << true << qint64(-1) << false << QByteArray();
        QTest::newRow("a damaged file of pauses is ignored")
            << 429 << QByteArray("120") << false << qint64(120) << false << QByteArray("%1 tomorrow\n");
        QTest::newRow("a stored pause lasts a day at most")
            << 200 << QByteArray() << false << qint64(24 * 3600) << false
            << QByteArray("2099-01-01T00:00:00Z %1\n");
        // Every source set aside: the lookup ends as a failed fetch does.
        QTest::newRow("the only source set aside")
            << 429 << QByteArray("120") << false << qint64(120) << true << QByteArray();
    }
    void pauseAskedFor()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(bool, product);
        QFETCH(qint64, asideSeconds);
        QFETCH(bool, alone);
        QFETCH(QByteArray, stored);
        ChainRig rig;
        const QByteArray path = product ? ProductPath : ServicePath;
        ScriptedHttpServer::Response busy = Response::status(status);
        if (!retryAfter.isEmpty())
            busy.header("Retry-After", retryAfter);
        rig.servers[0].setResponse(path, busy);
        rig.add(product ? QStringLiteral("product scripted") : QStringLiteral("scripted above"));
        if (!alone)
            rig.add(QStringLiteral("address"));
        const IpSource &first = rig.sources.first();
        const QString pauses = rig.temp.path() + QStringLiteral("/pauses");
        QFile file(pauses);
        QVERIFY(stored.isEmpty() ||
                (file.open(QIODevice::WriteOnly) &&
                 file.write(stored.replace("%1", first.url.toEncoded())) == stored.size()));
        file.close();
        if (stored.contains("tomorrow"))
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("ignoring the sources' pauses in .* line 1"));
        rig.cycle->setPausesFile(pauses);
        QVERIFY(rig.run());
        // As the next run of the program would: only the file knows of the pause.
        rig.cycle->setPausesFile(pauses);
        QVERIFY(rig.run());
        const QDateTime until = rig.cycle->asideUntil(first.productPage ? QUrl() : first.url);
        if (asideSeconds < 0) {
            QVERIFY(!until.isValid());
            QCOMPARE(rig.asked, (QList<int>{0, 1, 0, 1}));
            return;
        }
        // Asked once at most; the next lookup goes straight to the next source.
        QCOMPARE(rig.asked, (alone                       ? QList<int>{0}
                             : stored.startsWith("2099") ? QList<int>{1, 1}
                                                         : QList<int>{0, 1, 1}));
        QVERIFY(qAbs(QDateTime::currentDateTimeUtc().secsTo(until) - asideSeconds) <= 5);
        QCOMPARE(rig.status, alone ? LookupCycle::StatusFailed : LookupCycle::StatusFinished);
    }

    void refreshDropsThePendingChain()
    {
        ChainRig rig;
        rig.servers[0].enqueue(ServicePath, Response::status(500));
        rig.servers[0].enqueue(ServicePath, Response::ok("203.0.113.5", "text/plain"));
        rig.servers[1].setResponse(ServicePath, Response::ok("198.51.100.2", "text/plain").delayed(400));
        rig.add(QStringLiteral("scripted above"));
        rig.add(QStringLiteral("scripted above"));
        rig.cycle->setSources(rig.sources);
        rig.cycle->Refresh();
        // The first chain has moved on to the second source when Refresh starts again from the top.
        QTRY_COMPARE_WITH_TIMEOUT(rig.asked, (QList<int>{0, 1}), 5000);
        rig.cycle->Refresh();
        QTRY_COMPARE_WITH_TIMEOUT(rig.shown.size(), 1, 5000);
        QTest::qWait(600); // past the second source's delayed answer
        QCOMPARE(rig.shown, QList<QString>{QStringLiteral("203.0.113.5")});
        QCOMPARE(rig.asked, (QList<int>{0, 1, 0}));
        QCOMPARE(rig.status, LookupCycle::StatusFinished);
        QCOMPARE(rig.store.GetSetting(SettingKeys::OldExternal), QStringLiteral("203.0.113.5"));
    }
};

NETQUILL_TEST(AddressSourcesTest)
#include "AddressSourcesTest.moc"
