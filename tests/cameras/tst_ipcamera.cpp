#include "cameras/ipcamera.h"

#include "cameras/ipcameraloop_p.h"
#include "cameras/ipcameratest.h"
#include "support/metaface.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QtConcurrentRun>
#include <QTemporaryDir>

#include <opencv2/videoio.hpp>

#include <stdexcept>

namespace {

QStringList debugLines;
std::mutex debugMutex;
QtMessageHandler formerHandler = nullptr;

void noteDebugLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        const std::lock_guard lock(debugMutex);
        debugLines << text;
    }
    if (type != QtDebugMsg)
        formerHandler(type, context, text);
}

} // namespace

class IPCameraTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void faceIsThatOfCamera();
    void sourceFollowsTheSettings_data();
    void sourceFollowsTheSettings();
    void debugLineHidesThePasswordOnDemand_data();
    void debugLineHidesThePasswordOnDemand();
    void filePlaysInALoop_data();
    void filePlaysInALoop();
    void fileOfAKilledWriterPlaysInALoop();
    void pictureIsTurnedAndMirrored();
    void keptFramesNeverChangeAndOthersAreRecycled();
    void changeOfTheAddressStartsAnIdleCamera();
    void exceptionOfAReceiverCountsAsALostSource();
    void nextLoopAndDestructorWaitForTheReceiver();
    void destructionEndsTheGrabbing();

private:
    QString pathOf(const char *name) const { return folder.filePath(QLatin1String(name)); }

    QTemporaryDir folder;
};

void IPCameraTest::initTestCase()
{
    QVERIFY(folder.isValid());
    formerHandler = qInstallMessageHandler(noteDebugLine);
}

void IPCameraTest::init()
{
    debugLines.clear();
    IPCamera::openTimeoutMs = 5000;
    IPCamera::readTimeoutMs = 5000;
    IPCamera::hidePasswordInLog = false;
}

// What any of the tests has started is over when its camera is gone.
void IPCameraTest::cleanup()
{
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
}

void IPCameraTest::faceIsThatOfCamera()
{
    QCOMPARE(metaface::ofClass(IPCamera::staticMetaObject), QStringList());
    IPCamera camera(nextName());
    QVERIFY(!camera.setFrameSize(640, 480));
    QVERIFY(!camera.isLoopRunning());
    QVERIFY(camera.waitForLoop(0));
}

void IPCameraTest::sourceFollowsTheSettings_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isFile");
    QTest::newRow("host") << "host/s"
                          << ""
                          << ""
                          << "rtsp://host/s" << false;
    QTest::newRow("login alone") << "host/s"
                                 << "me"
                                 << ""
                                 << "rtsp://me@host/s" << false;
    QTest::newRow("login and password") << "host/s"
                                        << "me"
                                        << "pw"
                                        << "rtsp://me:pw@host/s" << false;
    QTest::newRow("password alone") << "host/s"
                                    << ""
                                    << "pw"
                                    << "rtsp://host/s" << false;
    QTest::newRow("full address") << "rtsp://host/s"
                                  << "me"
                                  << "pw"
                                  << "rtsp://host/s" << false;
    QTest::newRow("address in capitals") << "RTSP://host"
                                         << ""
                                         << ""
                                         << "rtsp://RTSP://host" << false;
    QTest::newRow("file") << "clips/Demo.MP4"
                          << "me"
                          << "pw"
                          << "clips/Demo.MP4" << true;
    QTest::newRow("file in capitals") << "VIDEO.AVI"
                                      << ""
                                      << ""
                                      << "VIDEO.AVI" << true;
    QTest::newRow("file of a server") << "rtsp://host/a.avi"
                                      << "me"
                                      << ""
                                      << "rtsp://host/a.avi" << true;
    QTest::newRow("two digits") << "10"
                                << "me"
                                << "pw"
                                << "10" << false;
    QTest::newRow("three digits") << "100"
                                  << ""
                                  << ""
                                  << "rtsp://100" << false;
    QTest::newRow("one digit") << "7"
                               << "me"
                               << ""
                               << "7" << false;
    QTest::newRow("empty") << ""
                           << "me"
                           << "pw"
                           << "" << false;
}

void IPCameraTest::sourceFollowsTheSettings()
{
    QFETCH(QString, ip);
    QFETCH(QString, login);
    QFETCH(QString, password);
    const IPCameraSource source = IPCameraSource::fromSettings(ip, login, password);
    QTEST(source.url, "url");
    QTEST(source.isFile, "isFile");
}

void IPCameraTest::debugLineHidesThePasswordOnDemand_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("isHidden");
    QTest::addColumn<QStringList>("lines");
    const QString noHost = QStringLiteral("rtsp://me:p:w@127.0.0.1:1/a?password=s&x=1");
    QTest::newRow("shown") << noHost << false << QStringList{QStringLiteral("CAMERA URL \"%1\"").arg(noHost)};
    QTest::newRow("hidden") << noHost << true
                            << QStringList{"CAMERA URL \"rtsp://me:***@127.0.0.1:1/a?password=***&x=1\""};
    QTest::newRow("odd password") << "rtsp://me:a@b/c@127.0.0.1:1/x" << true
                                  << QStringList{"CAMERA URL \"rtsp://me:***@127.0.0.1:1/x\""};
    QTest::newRow("none") << "127.0.0.1:1/x" << true << QStringList{"CAMERA URL \"rtsp://127.0.0.1:1/x\""};
    QTest::newRow("device") << "9" << true << QStringList{"CAMERA URL \"9\"", "Trying camera index 9"};
    QTest::newRow("no device") << "x" << true << QStringList{"CAMERA URL \"x\""};
}

void IPCameraTest::debugLineHidesThePasswordOnDemand()
{
    QFETCH(QString, ip);
    QFETCH(bool, isHidden);
    QFETCH(QStringList, lines);
#ifdef __SANITIZE_ADDRESS__
    if (lines.size() > 1)
        QSKIP("OpenCV's search for devices leaks in libraries that it unloads");
#endif
    IPCamera::hidePasswordInLog = isHidden;
    IPCamera camera(nextName());
    settingsOf(camera).setIp(ip);
    const auto seen = [] {
        const std::lock_guard lock(debugMutex);
        return debugLines;
    };
    QTRY_COMPARE(seen(), lines);
    camera.stop();
    QVERIFY(camera.waitForLoop(stopBoundMs));
    QCOMPARE(seen(), lines);
}

void IPCameraTest::filePlaysInALoop_data()
{
    QTest::addColumn<int>("frameCount");
    QTest::addColumn<QVector<int>>("numbers");
    QTest::newRow("7 frames") << 7 << QVector<int>{1, 3, 5, 0, 2, 4, 0, 2, 4, 0};
    QTest::newRow("8 frames") << 8 << QVector<int>{1, 3, 5, 0, 2, 4, 6, 0, 2, 4};
    QTest::newRow("2 frames") << 2 << QVector<int>{0, 0, 0};
    QTest::newRow("1 frame") << 1 << QVector<int>{0, 0};
}

void IPCameraTest::filePlaysInALoop()
{
    QFETCH(int, frameCount);
    QFETCH(QVector<int>, numbers);
    const QString path = pathOf("loop.AVI");
    QVERIFY(frames::writeVideo(path, frameCount, 100));
    IPCamera camera(nextName());
    Receiver receiver(camera);
    QElapsedTimer clock;
    clock.start();
    start(camera, path);
    QTRY_VERIFY(receiver.count >= numbers.size());
    // 11 ms a frame at the least, at 100 Hz.
    QVERIFY(clock.elapsed() >= 10 * numbers.size());
    camera.stop();
    QVERIFY(camera.waitForLoop(stopBoundMs));
    QCOMPARE(receiver.numbers().mid(0, numbers.size()), numbers);
}

// A copy of the file while it is being written is what a killed writer leaves: no index and no length.
void IPCameraTest::fileOfAKilledWriterPlaysInALoop()
{
    const QString whole = pathOf("whole.avi");
    const QString cut = pathOf("cut.avi");
    {
        cv::VideoWriter writer(whole.toStdString(), cv::CAP_FFMPEG,
            cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 200, cv::Size(640, 480));
        for (int i = 0; QFileInfo(whole).size() < 200000; ++i)
            writer.write(frames::numbered(i, {640, 480}));
        QVERIFY(QFile::copy(whole, cut));
    }
    // All but the last few, so that the loop comes round soon; the last one may be broken.
    QVERIFY(QFile::resize(cut, 150000));
    const int readable = frames::numbersIn(cut).size();
    QVERIFY(readable > 4);

    IPCamera camera(nextName());
    Receiver receiver(camera);
    start(camera, cut);
    const int wanted = readable + 4;
    QTRY_VERIFY(receiver.count >= wanted);
    camera.stop();
    QVERIFY(camera.waitForLoop(stopBoundMs));

    QVector<int> expected;
    for (int next = 1; expected.size() < wanted; next += 2) {
        // At the end: a frame was grabbed and none is left to read, or none was left to grab.
        if (next == readable)
            next = 0;
        else if (next > readable)
            next = 1;
        expected << next;
    }
    QCOMPARE(receiver.numbers().mid(0, wanted), expected);
}

void IPCameraTest::pictureIsTurnedAndMirrored()
{
    // Grey blocks of 16 pixels, each of its own brightness, come through Motion-JPEG nearly unchanged.
    constexpr int block = 16;
    cv::Mat source(3 * block, 5 * block, CV_8UC3);
    for (int y = 0; y < source.rows; ++y) {
        for (int x = 0; x < source.cols; ++x)
            source.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(10 + 16 * (y / block * 5 + x / block)));
    }
    const QString path = pathOf("blocks.avi");
    {
        cv::VideoWriter writer(path.toStdString(), cv::CAP_FFMPEG,
            cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 200, source.size());
        for (int i = 0; i < 10; ++i)
            writer.write(source);
    }

    // Where the pixel at row y and column x of the turned picture stands in the source.
    using Where = std::function<cv::Point(int y, int x)>;
    const int right = source.cols - 1;
    const int bottom = source.rows - 1;
    const std::vector<Where> rotations{[](int y, int x) { return cv::Point(x, y); },
        [=](int y, int x) { return cv::Point(y, bottom - x); },
        [=](int y, int x) { return cv::Point(x, bottom - y); },
        [=](int y, int x) { return cv::Point(right - y, x); }};
    const std::vector<std::pair<bool, bool>> flips{
        {false, false}, {true, false}, {false, true}, {true, true}};

    IPCamera camera(nextName());
    Receiver receiver(camera);
    start(camera, path);
    for (int rotation = 0; rotation < 4; ++rotation) {
        for (int flip = 0; flip < 4; ++flip) {
            settingsOf(camera).setRotation(CameraSettings::CameraRotation(rotation));
            settingsOf(camera).setFlip(CameraSettings::CameraFlip(flip));
            QVERIFY(receiver.hasNewFrames(3));
            const cv::Mat picture = receiver.last();
            const cv::Size turned(source.rows, source.cols);
            QCOMPARE(picture.size(), rotation % 2 == 1 ? turned : source.size());
            int wrong = 0;
            for (int y = 0; y < picture.rows; ++y) {
                for (int x = 0; x < picture.cols; ++x) {
                    const cv::Point from = rotations[rotation](flips[flip].first ? picture.rows - 1 - y : y,
                        flips[flip].second ? picture.cols - 1 - x : x);
                    wrong += std::abs(picture.at<cv::Vec3b>(y, x)[1] - source.at<cv::Vec3b>(from)[1]) > 5;
                }
            }
            QVERIFY2(wrong == 0, qPrintable(QStringLiteral("rotation %1, flip %2").arg(rotation).arg(flip)));
        }
    }
}

void IPCameraTest::keptFramesNeverChangeAndOthersAreRecycled()
{
    const QString path = pathOf("long.avi");
    QVERIFY(frames::writeVideo(path, 200, 200));
    for (const bool isTurned : {false, true}) {
        IPCamera camera(nextName());
        Receiver keeper(camera);
        keeper.keepsFrames = true;
        settingsOf(camera).setRotation(isTurned ? CameraSettings::Rotate90 : CameraSettings::Rotate0);
        start(camera, path);
        QTRY_VERIFY(keeper.count >= 30);
        camera.finish();
        QVERIFY(camera.waitForLoop(stopBoundMs));
        const QVector<int> numbers = keeper.numbers();
        for (std::size_t i = 0; i < keeper.keptFrames.size(); ++i) {
            cv::Mat upright = keeper.keptFrames[i];
            if (isTurned)
                cv::rotate(upright, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
            QCOMPARE(frames::numberOf(upright), int(2 * i + 1));
        }
        QCOMPARE(keeper.buffers.size(), keeper.keptFrames.size());

        // Nobody keeps these, but for the camera and one receiver.
        keeper.keepsFrames = false;
        keeper.keptFrames.clear();
        Receiver user(camera);
        camera.start();
        QTRY_VERIFY(user.count >= 30);
        camera.stop();
        QVERIFY(camera.waitForLoop(stopBoundMs));
        QVERIFY2(user.buffers.size() <= 5, qPrintable(QString::number(user.buffers.size())));
    }
}

void IPCameraTest::changeOfTheAddressStartsAnIdleCamera()
{
    const QString name = nextName();
    const QString first = pathOf("first.avi");
    const QString second = pathOf("second.avi");
    QVERIFY(frames::writeVideo(first, 40, 100));
    {
        IPCamera camera(name);
        QCOMPARE(camera.getMoniker(), name);
        Receiver receiver(camera);
        settingsOf(camera).setIp(first);
        QVERIFY(receiver.hasNewFrames());
        QVERIFY(!camera.getIsRunning());
        QVERIFY(camera.isLoopRunning());

        // A source that is not there yet is tried again until it is.
        settingsOf(camera).setIp(second);
        QTest::qWait(100);
        QVERIFY(frames::writeVideo(second, 40, 100, {320, 240}, 1000));
        QTRY_VERIFY(receiver.numbers().last() > 1000);
        QVERIFY(receiver.hasNewFrames());
        QVERIFY(receiver.numbers().mid(receiver.numbers().indexOf(1001)).indexOf(1) < 0);
    }
    // What is loaded from the file starts nothing.
    IPCamera again(name);
    QCOMPARE(settingsOf(again).getIp(), second);
    QVERIFY(!again.isLoopRunning());
}

void IPCameraTest::exceptionOfAReceiverCountsAsALostSource()
{
    const QString path = pathOf("throw.avi");
    QVERIFY(frames::writeVideo(path, 40, 100));
    IPCamera camera(nextName());
    std::atomic<int> count{0};
    connect(
        &camera, &Camera::frameChanged, this,
        [&] {
            if (++count == 1)
                throw std::runtime_error("of a host");
        },
        Qt::DirectConnection);
    start(camera, path);
    QTRY_VERIFY(count > 2);
    camera.stop();
    QVERIFY(camera.waitForLoop(stopBoundMs));
}

// Both a restart and the destructor come while a receiver still works on a frame.
void IPCameraTest::nextLoopAndDestructorWaitForTheReceiver()
{
    const QString path = pathOf("slow.avi");
    QVERIFY(frames::writeVideo(path, 100, 200));
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    std::atomic<int> count{0};
    QSemaphore mayGoOn;
    auto camera = std::make_unique<IPCamera>(nextName());
    const auto letGo = qScopeGuard([&] { mayGoOn.release(1000000); });
    connect(
        camera.get(), &Camera::frameChanged, this,
        [&] {
            together = qMax(together.load(), ++inside);
            mayGoOn.acquire();
            --inside;
            ++count;
        },
        Qt::DirectConnection);
    start(*camera, path);
    QTRY_COMPARE(inside.load(), 1);
    camera->start();
    QTest::qWait(200);
    QCOMPARE(together.load(), 1);
    QVERIFY(!camera->waitForLoop(0));
    mayGoOn.release(3);
    QTRY_COMPARE(count.load(), 3);
    QTRY_COMPARE(inside.load(), 1);
    auto later = QtConcurrent::run([&] {
        QThread::msleep(200);
        mayGoOn.release(1000);
    });
    camera.reset();
    later.waitForFinished();
    QCOMPARE(inside.load(), 0);
    QVERIFY(count >= 4);
}

void IPCameraTest::destructionEndsTheGrabbing()
{
    const QString path = pathOf("destroyed.avi");
    QVERIFY(frames::writeVideo(path, 100, 200));
    for (int i = 0; i < 50; ++i) {
        std::atomic<bool> isAlive{true};
        std::atomic<int> count{0};
        auto camera = std::make_unique<IPCamera>(nextName());
        connect(
            camera.get(), &Camera::frameChanged, this, [&] { count += isAlive ? 1 : 1000; },
            Qt::DirectConnection);
        start(*camera, path);
        if (i % 2 == 0)
            QTRY_VERIFY(count > i % 5);
        camera.reset();
        isAlive = false;
        QTest::qWait(5);
        QVERIFY(count < 1000);
    }
}

QTEST_GUILESS_MAIN(IPCameraTest)

#include "tst_ipcamera.moc"
