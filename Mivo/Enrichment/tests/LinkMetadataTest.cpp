// Page metadata: HTML meta tags and titles over a table, which addresses outside content may
// reach, and the checked fetch against a local page server: refused addresses before and after
// redirects, content types and statuses.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Enrichment/LinkMetadata.hpp"
#include "Enrichment/PublicAddress.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QUrl kBase(QStringLiteral("https://site.example/posts/1"));

// Loopback is allowed here only so that the local page server can stand in for the web.
bool loopbackOrPublic(const QHostAddress& address) {
  return address.isLoopback() || isPublicAddress(address);
}

}  // namespace

// Two table-driven tests cover the pure functions, parseHTML and isFetchableURL. The others run
// CheckedWebFetch, alone or under LinkMetadataFetcher, against servers on this machine. The
// address policy and the name resolver are constructor arguments, so each test can choose what a
// name resolves to and which addresses pass without touching real DNS.
class LinkMetadataTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test pairs this with parsing() by name and runs that once per row. An empty expected column
  // stands both for a value that is absent and for one that is an empty string.
  void parsing_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");
    // Attribute order must not matter: content comes before property here. The entity in the value
    // is decoded, so "A &amp; B" reads as "A & B".
    QTest::newRow("content before property") << "<meta content=\"A &amp; B\" property=\"og:title\">"
                                             << "A & B"
                                             << ""
                                             << "";
    // An og:description that holds nothing but a non-breaking space still takes precedence over
    // the twitter one. The result is empty rather than "tw", so the fallback is chosen by whether
    // the tag is there and not by whether its text is useful.
    QTest::newRow("nbsp description hides twitter")
        << "<meta property='og:description' content='&nbsp;'><meta name='twitter:description' content='tw'>"
        << ""
        << ""
        << "";
    // Pins the order of entity decoding. Decoding &amp; first turns "&amp;lt;" into "&lt;", which
    // then becomes "<"; with &amp; decoded last, the title would stop at "&lt;".
    QTest::newRow("amp first") << "<title>&amp;lt;</title>"
                               << "<"
                               << ""
                               << "";
    // Either quote character ends an attribute value, whichever one opened it, so "it's here" in
    // double quotes is read only as far as "it".
    QTest::newRow("apostrophe cuts") << "<meta name=\"description\" content=\"it's here\">"
                                     << ""
                                     << "it"
                                     << "";
    // An overlong title is dropped as a whole, not shortened: 401 characters give no title at all.
    QTest::newRow("long title") << "<title>" + QString(401, QLatin1Char('x')) + "</title>" << ""
                                << ""
                                << "";
    // The tag name matches in any case, attributes inside the tag are passed over, and the white
    // space around the text is trimmed.
    QTest::newRow("upper-case title tag") << "<TITLE lang=en> Hello </TITLE>"
                                          << "Hello"
                                          << ""
                                          << "";
    QTest::newRow("root-relative image") << "<meta property=\"og:image\" content=\"/i/cover.jpg\">"
                                         << ""
                                         << ""
                                         << "https://site.example/i/cover.jpg";
    // A link that is absolute but not a web address must not come out as the image, or a page
    // could point the later image download at a local file.
    QTest::newRow("file image refused") << "<meta property=\"og:image\" content=\"file:///etc/passwd\">"
                                        << ""
                                        << ""
                                        << "";
    // With no og:image on the page, twitter:image supplies the picture. An absolute URL is kept as
    // it is, even on another host than the page.
    QTest::newRow("twitter image") << "<meta name=\"twitter:image\" content=\"https://cdn.example/a.png\">"
                                   << ""
                                   << ""
                                   << "https://cdn.example/a.png";
  }
  void parsing() {
    QFETCH(QString, html);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, image);
    const SelfHostParsedHTML parsed = parseHTML(html, kBase);
    // value_or folds a missing value into an empty string, which is what lets the table use one
    // column type for both.
    QCOMPARE(parsed.title.value_or(QString()), title);
    QCOMPARE(parsed.description.value_or(QString()), description);
    QCOMPARE(parsed.imageURL.value_or(QUrl()).toString(), image);
  }

  // Rows for the check made on the URL alone. The refused ones cover special address ranges, other
  // spellings of the same address, local names, and URLs whose form is refused whatever the host.
  void addresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("fetchable");
    QTest::newRow("public") << "https://example.com/" << true;
    QTest::newRow("public address") << "http://93.184.216.34/" << true;
    QTest::newRow("loopback") << "http://127.0.0.1:8080/" << false;
    QTest::newRow("loopback range") << "http://127.8.9.1/" << false;
    // One number for the whole address: 127 * 16777216 + 1 = 2130706433, which is 127.0.0.1. The
    // hexadecimal row below is the same value, 0x7f000001.
    QTest::newRow("decimal") << "http://2130706433/" << false;
    QTest::newRow("hex") << "http://0x7f000001/" << false;
    // An IPv4 address wrapped in IPv6 has to be judged by the address inside, here 10.0.0.1.
    QTest::newRow("mapped") << "http://[::ffff:10.0.0.1]/" << false;
    QTest::newRow("private") << "http://10.1.2.3/" << false;
    QTest::newRow("shared") << "http://100.64.0.1/" << false;
    // The short form fills the missing middle parts with zeros, so 127.1 means 127.0.0.1.
    QTest::newRow("short loopback") << "http://127.1/" << false;
    QTest::newRow("octal loopback") << "http://0177.0.0.1/" << false;
    QTest::newRow("benchmarking") << "http://198.18.0.1/" << false;
    QTest::newRow("multicast") << "http://224.0.0.1/" << false;
    QTest::newRow("site-local") << "http://[fec0::1]/" << false;
    QTest::newRow("Teredo") << "http://[2001::1]/" << false;
    QTest::newRow("link-local") << "http://169.254.169.254/" << false;
    QTest::newRow("ula") << "http://[fd00::1]/" << false;
    // The last 32 bits, 5db8:d70e, spell the public address 93.184.215.14. The URL is refused all
    // the same, so for this prefix the embedded address does not count.
    QTest::newRow("local-use NAT64") << "http://[64:ff9b:1::5db8:d70e]/" << false;
    QTest::newRow("local-use NAT64, high") << "http://[64:ff9b:1:ffff::1]/" << false;
    QTest::newRow("6to4 of a private address") << "http://[2002:c0a8:101::1]/" << false;
    QTest::newRow("6to4 of loopback") << "http://[2002:7f00:1::]/" << false;
    QTest::newRow("6to4 of link-local") << "http://[2002:a9fe:a9fe::1]/" << false;
    QTest::newRow("6to4 of a public address") << "http://[2002:5db8:d70e::1]/" << true;
    QTest::newRow("unspecified") << "http://0.0.0.0/" << false;
    // The trailing dot makes the name fully qualified but leaves it the same host, so comparing
    // with "localhost" alone would miss it.
    QTest::newRow("localhost.") << "http://localhost./" << false;
    QTest::newRow("sub.localhost") << "http://a.localhost/" << false;
    // The host is the one that passes in the first row; the user part alone makes the URL refused.
    QTest::newRow("user info") << "http://a@example.com/" << false;
    QTest::newRow("file") << "file:///etc/hosts" << false;
  }
  void addresses() {
    QFETCH(QString, url);
    QFETCH(bool, fetchable);
    QCOMPARE(isFetchableURL(QUrl(url)), fetchable);
  }

  // The steps share one server whose request list keeps growing, so their order matters: the
  // refusals come first, while the list must still be empty, and the count of three is taken
  // before the last fetches add to it.
  void fetchingChecksEveryHop() {
    FakeHttpServer server([](const RecordedRequest& request) {
      if (request.target == "/page")
        return ScriptedAnswer(
            200, "<title>Local page</title><meta property=\"og:image\" content=\"file:///etc/passwd\">",
            "text/html; charset=utf-8");
      if (request.target == "/to-private")
        return ScriptedAnswer(302, "", "text/html", {{"Location", "http://10.1.2.3/secret"}});
      if (request.target == "/to-file")
        return ScriptedAnswer(302, "", "text/html", {{"Location", "file:///etc/passwd"}});
      if (request.target == "/text") return ScriptedAnswer(200, "plain", "text/plain");
      // An empty content type, for the case at the end where a page that does not state its type
      // is still parsed as HTML.
      if (request.target == "/bare") return ScriptedAnswer(200, "<title>Bare</title>", "");
      return ScriptedAnswer(404, "", "text/html");
    });
    // Only the two letters go, so the slash before them stays and a path such as "page" can be
    // appended directly.
    const QString base = server.baseURL().chopped(2);  // without "v2"
    QNetworkAccessManager network;
    int resolved = 0;
    // Answers any name with a private address and counts the calls, so the test can tell a refusal
    // made after the lookup from one made without it.
    CheckedWebFetch::Resolver resolver = [&resolved](QString) -> QCoro::Task<QList<QHostAddress>> {
      ++resolved;
      co_return QList<QHostAddress>{QHostAddress(QStringLiteral("192.168.0.7"))};
    };

    // The default policy refuses the page on 127.0.0.1 before anything is sent.
    CheckedWebFetch strict(network);
    LinkMetadataFetcher strictLinks(strict);
    SelfHostLinkMetadata refused = await(strictLinks.fetch(QUrl(base + QStringLiteral("page"))));
    QVERIFY(!refused.htmlTitle);
    QVERIFY(refused.error->contains(QStringLiteral("local or private address")));
    // The error text alone would not show when the refusal came. An empty request list shows that
    // the page server was not asked.
    QVERIFY(server.requests.isEmpty());
    // A name that resolves to a private address is refused too.
    CheckedWebFetch resolving(network, resolver);
    LinkMetadataFetcher resolvingLinks(resolving);
    refused = await(resolvingLinks.fetch(QUrl(QStringLiteral("https://intranet.example/"))));
    QCOMPARE(resolved, 1);
    QVERIFY(refused.error->contains(QStringLiteral("local or private address")));
    // So is a name with any refused address among its answers, in every range of the rule.
    for (const QStringList& answers :
         {QStringList{"127.0.0.1"}, QStringList{"93.184.216.34", "127.0.0.1"}, QStringList{"100.64.0.1"},
          QStringList{"198.18.0.1"}, QStringList{"224.0.0.251"}, QStringList{"::ffff:127.0.0.1"},
          QStringList{"fec0::1"}, QStringList{"2001::1"}, QStringList{"2002:7f00:1::1"}}) {
      // The list is captured by value because the loop variable is only a reference to the current
      // element.
      CheckedWebFetch::Resolver answering = [answers](QString) -> QCoro::Task<QList<QHostAddress>> {
        QList<QHostAddress> out;
        for (const QString& a : answers) out.append(QHostAddress(a));
        co_return out;
      };
      CheckedWebFetch web(network, answering);
      LinkMetadataFetcher answeringLinks(web);
      const auto answer = await(answeringLinks.fetch(QUrl(QStringLiteral("https://name.example/"))));
      QVERIFY2(answer.error && answer.error->contains(QStringLiteral("local or private address")),
               qPrintable(answers.join(u' ')));
    }

    // From here on only the address rule differs from the strict fetch: loopback passes, so the
    // local pages can be read.
    CheckedWebFetch web(network, {}, &loopbackOrPublic);
    LinkMetadataFetcher links(web);
    const SelfHostLinkMetadata page = await(links.fetch(QUrl(base + QStringLiteral("page"))));
    QCOMPARE(page.htmlTitle, QStringLiteral("Local page"));
    // The page names a file: URL as its image. It is dropped while parsing, so there is neither a
    // URL to keep nor a downloaded file.
    QVERIFY(!page.imageURL);
    QVERIFY(!page.imageFile);
    // Both redirects start from an allowed page, so the refusal comes from checking the Location
    // target. A file: target gives the same sentence as a private address.
    for (const char* path : {"to-private", "to-file"}) {
      const SelfHostLinkMetadata redirected = await(links.fetch(QUrl(base + QString::fromLatin1(path))));
      QVERIFY2(redirected.error && redirected.error->contains(QStringLiteral("local or private address")),
               path);
    }
    // One request for the page and one for each redirect. The strict fetch at the top added none,
    // nor did the refused image.
    QCOMPARE(server.requests.size(), 3);  // the redirect targets were never asked
    QCOMPARE(await(links.fetch(QUrl(base + QStringLiteral("text")))).error,
             SelfHostEnrichmentError::text(SelfHostEnrichmentError::Kind::notHTML));
    // This answer is labelled text/html, so it is the 404 that decides the error, not the content
    // type.
    QCOMPARE(await(links.fetch(QUrl(base + QStringLiteral("missing")))).error,
             SelfHostEnrichmentError::text(SelfHostEnrichmentError::Kind::badResponse));
    QCOMPARE(await(links.fetch(QUrl(base + QStringLiteral("bare")))).htmlTitle, QStringLiteral("Bare"));
  }

  // Only a host that gives no answer (no name, no connection) marks the page unreachable, the
  // worker's sign that the network may be gone; an answer of any kind and a refusal do not.
  void onlyAHostGivingNoAnswerIsUnreachable() {
    FakeHttpServer server([](const RecordedRequest&) { return ScriptedAnswer(404, "", "text/html"); });
    const QString base = server.baseURL().chopped(2);
    const ClosedPort closed;  // nothing accepts there
    const quint16 closedPort = closed.port();
    QNetworkAccessManager network;
    const CheckedWebFetch::Resolver noName = [](QString) -> QCoro::Task<QList<QHostAddress>> {
      // An empty list is how a resolver says that the name does not exist.
      co_return {};
    };
    CheckedWebFetch nameless(network, noName);
    CheckedWebFetch strict(network);
    CheckedWebFetch loopback(network, {}, &loopbackOrPublic);
    struct Case {
      const char* name;
      // A reference, so the rows use the three fetchers declared above, which have to outlive the
      // loop.
      CheckedWebFetch& web;
      QString url;
      bool unreachable;
    };
    for (const Case& c : {
             Case{"no such name", nameless, QStringLiteral("https://gone.example/"), true},
             Case{"no connection", loopback, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), true},
             Case{"an answer outside 2xx", loopback, base + QStringLiteral("missing"), false},
             Case{"a refused address", strict, base + QStringLiteral("missing"), false},
         }) {
      LinkMetadataFetcher links(c.web);
      const SelfHostLinkMetadata metadata = await(links.fetch(QUrl(c.url)));
      // All four cases fail with an error; the unreachable flag is what tells them apart.
      QVERIFY2(metadata.error, c.name);
      QVERIFY2(metadata.unreachable == c.unreachable, c.name);
    }
  }

  // The fetch connects to the address it checked: a second lookup (here one that would answer
  // otherwise, and a system resolver that knows no such name) never decides where it goes.
  void fetchConnectsToTheCheckedAddress() {
    FakeHttpServer server(
        [](const RecordedRequest&) { return ScriptedAnswer(200, "<title>Pinned</title>", "text/html"); });
    const int port = QUrl(server.baseURL()).port();
    QNetworkAccessManager network;
    QStringList lookups;
    CheckedWebFetch::Resolver rebinding = [&lookups](QString host) -> QCoro::Task<QList<QHostAddress>> {
      lookups.append(host);
      co_return QList<QHostAddress>{
          QHostAddress(lookups.size() == 1 ? QStringLiteral("127.0.0.1") : QStringLiteral("10.0.0.9"))};
    };
    CheckedWebFetch web(network, rebinding, &loopbackOrPublic);
    const QUrl url(QStringLiteral("http://rebind.example:%1/page").arg(port));
    const CheckedWebAnswer answer = await(web.get(url, "text/html", std::chrono::seconds(10), 1 << 20));
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.body, QByteArray("<title>Pinned</title>"));
    // The connection goes to an address, but the answer still reports the URL with the host name,
    // not the one rewritten for connecting.
    QCOMPARE(answer.finalURL, url);
    QCOMPARE(lookups, QStringList{QStringLiteral("rebind.example")});
    QCOMPARE(server.requests.size(), 1);
    // The page server sees the original name with its port, as a server that hosts several sites
    // needs.
    QCOMPARE(server.requests[0].header("Host"), QByteArray("rebind.example:") + QByteArray::number(port));

    struct Case {
      const char* url;
      const char* address;
      const char* target;
      QByteArray host;
      const char* verifyName;
    };
    // These rows look only at how the request is built; nothing is sent. A default port is left
    // out of Host while 8443 is kept, an IPv6 address gets brackets in the URL, and an
    // international name is used in its xn-- form. When the URL already holds the address there is
    // no name to preserve, so Host and the verify name stay empty.
    for (const Case& c :
         {Case{"https://pinned.example/a?q=1", "93.184.215.14", "https://93.184.215.14/a?q=1",
               "pinned.example", "pinned.example"},
          Case{"https://pinned.example:8443/", "2606:4700::1", "https://[2606:4700::1]:8443/",
               "pinned.example:8443", "pinned.example"},
          Case{"https://caf\u00e9.example/", "93.184.215.14", "https://93.184.215.14/", "xn--caf-dma.example",
               "xn--caf-dma.example"},
          Case{"https://93.184.215.14/", "93.184.215.14", "https://93.184.215.14/", "", ""}}) {
      const QNetworkRequest request = CheckedWebFetch::pinnedRequest(
          QUrl(QString::fromUtf8(c.url)), QHostAddress(QString::fromLatin1(c.address)));
      QCOMPARE(request.url(), QUrl(QString::fromLatin1(c.target)));
      QCOMPARE(request.rawHeader("Host"), c.host);
      // With a bare address in the URL, TLS would check the certificate against that address. The
      // verify name makes it check against the host name instead.
      QCOMPARE(request.peerVerifyName(), QString::fromUtf8(c.verifyName));
    }
  }

  // A host that pushes an endless image is cut off as the cap is crossed: it gets to send little
  // more than the cap (a read buffer and the sockets' own), however much it has.
  void aHostPushingPastTheCapIsCutOff() {
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    // Counts the bytes handed to the socket, including those still queued in it, so it can only
    // overstate what reached the client.
    qint64 pushed = 0;
    const QByteArray chunk(65536, 'x');
    QObject::connect(&host, &QTcpServer::newConnection, &host, [&] {
      QTcpSocket* socket = host.nextPendingConnection();
      auto feed = [socket, &pushed, &chunk] {
        // Only as fast as the client takes it, as a real host's kernel would.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < chunk.size()) {
          // A new chunk is added only while less than one chunk is waiting, so the queue stays
          // under 128 KiB and pushed follows the client's reading closely. bytesWritten calls feed
          // again as the queue drains.
          socket->write(chunk);
          pushed += chunk.size();
        }
      };
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
        if (!socket->readAll().contains("\r\n\r\n")) return;
        // Announces 167772160 bytes, 160 MiB, far more than the cap. The fetch is expected to read
        // up to the cap all the same, and not to refuse because of this header.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 167772160\r\n\r\n");
        feed();
      });
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    QNetworkAccessManager network;
    CheckedWebFetch web(network, {}, &loopbackOrPublic);
    constexpr qint64 cap = 10485760 + 1;
    const CheckedWebAnswer answer =
        await(web.get(QUrl(QStringLiteral("http://127.0.0.1:%1/big.png").arg(host.serverPort())), "image/*",
                      std::chrono::seconds(20), cap));
    // The body ends exactly at the cap of 10485761 bytes, 10 MiB and one. The extra byte lets a
    // caller tell a body of just 10 MiB from a longer one.
    QCOMPARE(answer.body.size(), cap);
    QTest::qWait(200);  // a span in which a reader still reading would take more
    // The bound is about 26 MiB, the cap plus 16 MiB for buffers, well below the 160 MiB the host
    // would push to a client that kept reading.
    QVERIFY2(pushed < cap + qint64{16} * 1024 * 1024,
             qPrintable(QStringLiteral("pushed %1 MB").arg(pushed >> 20)));
  }
};

QTEST_GUILESS_MAIN(LinkMetadataTest)
#include "LinkMetadataTest.moc"
