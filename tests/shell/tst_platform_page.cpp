/*
 * Tabulates which addresses TPlatformPage::MayShow lets through, once for the page itself (second
 * argument true) and once for a frame inside it (false). The page takes only http and https, in
 * any letter case. A frame also takes data, blob, about:blank and about:srcdoc. Every other row is
 * refused for both, including other about: pages, file, filesystem, view-source, javascript,
 * mailto, ftp and custom schemes.
 */
#include "uPlatformPage.h"

#include <QTest>
#include <QUrl>

class TestPlatformPage : public QObject
{
    Q_OBJECT
private slots:
    void mayShow_data();
    void mayShow();
};

void TestPlatformPage::mayShow_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("frame");

    QTest::newRow("http") << "http://127.0.0.1:18413/web/home/login?pagetype=3" << true << true;
    QTest::newRow("https") << "https://vyn.example/web/home/authPage" << true << true;
    QTest::newRow("scheme in capitals") << "HTTPS://vyn.example/" << true << true;
    QTest::newRow("data") << "data:text/html,<p>x</p>" << false << true;
    QTest::newRow("blob") << "blob:http://127.0.0.1:18413/0b6f0d1e-2a55-4c43-9f7c-3a3f1c0de001" << false << true;
    QTest::newRow("about:blank") << "about:blank" << false << true;
    QTest::newRow("about:srcdoc") << "about:srcdoc" << false << true;
    QTest::newRow("another about: page") << "about:settings" << false << false;
    QTest::newRow("file") << "file:///etc/passwd" << false << false;
    QTest::newRow("filesystem") << "filesystem:http://127.0.0.1:18413/temporary/a.html" << false << false;
    QTest::newRow("view-source") << "view-source:http://127.0.0.1:18413/" << false << false;
    QTest::newRow("chrome") << "chrome://settings" << false << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
    QTest::newRow("mailto") << "mailto:dealer@example.com" << false << false;
    QTest::newRow("custom scheme") << "vynevil://launched-by-page?arg=--payload" << false << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/parts.xls" << false << false;
    // A scheme-relative address parses with an empty scheme and is refused for both rather than
    // treated as web.
    QTest::newRow("no scheme") << "//127.0.0.1/" << false << false;
}

// The page itself shows web addresses only; a frame also what a page builds for it.
void TestPlatformPage::mayShow()
{
    QFETCH(QString, address);
    QFETCH(bool, page);
    QFETCH(bool, frame);
    const QUrl url(address);
    QCOMPARE(TPlatformPage::MayShow(url, true), page);
    QCOMPARE(TPlatformPage::MayShow(url, false), frame);
}

QTEST_GUILESS_MAIN(TestPlatformPage)
#include "tst_platform_page.moc"
