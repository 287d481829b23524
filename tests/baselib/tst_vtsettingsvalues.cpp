#include "baselib/globalconsole.h"
#include "baselib/settingsclasses.h"

#include <QDomDocument>
#include <QtTest>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QFile::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QByteArray document(const QByteArray &elements)
{
    return "<?xml version=\"1.0\"?><Settings>" + elements + "</Settings>";
}

} // namespace

class VTSettingsValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaTypeStreamOperators<QVector<double>>();
        GlobalConsole::setSink([this](const QString &text, const QDateTime &) { lines.append(text); });
    }
    void cleanupTestCase() { GlobalConsole::setSink({}); }
    void init()
    {
        lines.clear();
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath(QStringLiteral("made/on the way/Front door №1Settings.xml"));
    }

    void valuesComeBackExactly_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("element"); // how the file has it, where that matters
        const auto row = [](const char *name, const char *property, const QVariant &value,
                             const char *element = nullptr) {
            QTest::newRow(name) << QString(property) << value << QString(element);
        };
        row("bool", "Bool", true, "<Bool>true</Bool>");
        row("smallest int", "Int", std::numeric_limits<int>::min(), "<Int>-2147483648</Int>");
        row("uint", "UInt", std::numeric_limits<uint>::max());
        row("long long", "LongLong", std::numeric_limits<qlonglong>::min());
        row("double", "Double", 0.1 + 0.2, "<Double>0.30000000000000004</Double>");
        row("tiny", "Double", std::numeric_limits<double>::denorm_min());
        row("huge", "Double", std::numeric_limits<double>::max());
        row("infinite", "Double", -std::numeric_limits<double>::infinity());
        row("float", "Float", QVariant::fromValue(0.1f));
        row("text", "String", "a <b> & \"c\" ]]> № 𝄞 'd'");
        row("blanks", "String", "  \t two  ");
        row("only a blank", "String", " ", "<String> </String>");
        row("lines", "String", "one\ntwo\r\nthree\rfour\n");
        row("control characters", "String", QString::fromUtf8("a\\u0041\x1b[0m\x01\\", 13));
        row("null character", "String", QString(QChar(0)) + "x",
            "<String encoding=\"escaped\">\\u0000x</String>");
        row("half a pair", "String", QString("a") + QChar(0xD800) + "b" + QChar(0xDC00) + QChar(0xFFFE));
        row("texts", "Strings", QStringList{"", "a", " b\n", QString(QChar(7))});
        row("no texts", "Strings", QStringList());
        row("colour", "Color", QColor(1, 2, 3), "<Color>#010203</Color>");
        row("translucent", "Color", QColor(1, 2, 3, 4), "<Color>#04010203</Color>");
        row("colour of 16 bits", "Color", QColor::fromRgba64(0x1234, 0x5678, 0x9abc, 0xdef0));
        row("colour wheel", "Color", QColor::fromHsvF(0.3, 0.2, 0.1));
        row("no colour", "Color", QColor());
        row("point", "Point", QPoint(INT_MIN, INT_MAX));
        row("size", "Size", QSize(-1, 640), "<Size>-1,640</Size>");
        row("rect", "Rect", QRect(-1, 2, 30, 40), "<Rect>-1,2,30,40</Rect>");
        row("no rect", "Rect", QRect());
        row("widest rect", "Rect", QRect(QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MAX)));
        row("pointF", "PointF", QPointF(0.1, -1e300));
        row("sizeF", "SizeF", QSizeF(1 / 3.0, 0));
        row("rectF", "RectF", QRectF(0.1, 0.2, 0.3, -0.4));
        row("date", "Date", QDate(2026, 11, 24), "<Date>2026-11-24</Date>");
        row("no date", "Date", QDate());
        row("time", "Time", QTime(23, 59, 59, 999), "<Time>23:59:59.999</Time>");
        row("UTC", "DateTime", QDateTime(QDate(2026, 11, 24), QTime(1, 2, 3, 4), Qt::UTC));
        row("offset", "DateTime", QDateTime(QDate(2026, 11, 24), QTime(1, 2), Qt::OffsetFromUTC, -5400));
        row("local", "DateTime", QDateTime(QDate(2026, 11, 24), QTime(1, 2)));
        row("far future", "DateTime", QDateTime(QDate(123456, 1, 1), QTime(1, 2), Qt::UTC));
        row("URL", "Url", QUrl("rtsp://u:p%40@host:554/a?b=c#d"));
        row("readable bytes", "Bytes", QByteArray("plain"), "<Bytes>plain</Bytes>");
        row("bytes", "Bytes", QByteArray("\xff\x00\x80 a", 5));
        row("map", "Map",
            QVariantMap{{"", 1}, {"a<\"\x01\n", QVariantList{1, 2.5, QVariant(), "t"}},
                {"m", QVariantMap{{"d", QDate(2000, 1, 1)}, {"s", QStringList{"x"}}, {"e", QVariantMap()}}},
                {"u", 7u}});
        row("list", "List",
            QVariantList{QVariantList{QVariantHash{{"k", QColor(9, 9, 9)}}}, QByteArray("\xfe")});
        row("anything", "Any", QVariant::fromValue(QPointF(1, 2.5)));
        row("nothing", "Any", QVariant());
        row("type with streams", "Numbers", QVariant::fromValue(QVector<double>{0.1, -5}));
        row("enum", "Turn", ValueSettings::Rotate180, "<Turn>Rotate180</Turn>");
        row("flags", "Border", int(ValueSettings::Left | ValueSettings::Bottom),
            "<Border>Left|Bottom</Border>");
        row("no flags", "Border", 0, "<Border>0</Border>");
    }
    void valuesComeBackExactly()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, element);
        const QByteArray name = property.toLatin1();
        ValueSettings saved(path);
        QVERIFY(saved.setProperty(name, value));
        value = saved.property(name); // of the property's own type
        saved.changedProperty(property);

        ValueSettings loaded(path);
        if (property != QLatin1String("Color") && property != QLatin1String("DateTime"))
            loaded.setProperty("Double", 123.0); // a value to be replaced
        QVERIFY(loaded.reload());
        const QVariant read = loaded.property(name);
        QCOMPARE(read.userType(), value.userType());
        if (value.type() == QVariant::DateTime)
            QCOMPARE(read.toDateTime().timeSpec(), value.toDateTime().timeSpec());
        if (property == QLatin1String("Border") || property == QLatin1String("Turn"))
            QCOMPARE(
                *static_cast<const int *>(read.constData()), *static_cast<const int *>(value.constData()));
        else if (property == QLatin1String("Numbers"))
            QCOMPARE(read.value<QVector<double>>(), value.value<QVector<double>>());
        else
            QCOMPARE(read, value);
        const QByteArray file = contentOf(path);
        QVERIFY2(file.contains(element.toUtf8()), file);
        QDomDocument independent;
        QVERIFY2(independent.setContent(file), file);
        QVERIFY2(file.contains("\n    <Int>") && file.endsWith("\n</Settings>\n"), file);
        QCOMPARE(lines, QStringList());

        // Writing it again changes nothing that others could lose.
        loaded.changedProperty(property);
        QCOMPARE(contentOf(path), file);
    }

    void valueThatCannotBeKeptCostsALineOnly()
    {
        ValueSettings settings(path);
        settings.setProperty("Int", 5);
        settings.setProperty("Turn", 5); // between two keys
        settings.setProperty("Border", 9); // a bit too many
        for (const char *name : {"Pointer", "Turn", "Border"}) {
            lines.clear();
            settings.changedProperty(name);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(name), qPrintable(lines.first()));
            QVERIFY(!contentOf(path).contains(name));
        }
        QVERIFY(contentOf(path).contains("<Int>5</Int>"));
        QTest::ignoreMessage(QtWarningMsg, "ValueSettings has no property \"Typo\" to save");
        settings.changedProperty(QStringLiteral("Typo"));
    }

    void unusableValueLeavesThatPropertyAlone_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("property");
        const auto row = [](const char *element, const char *property) {
            QTest::newRow(element) << QByteArray(element) << QString(property);
        };
        row("<Bool>perhaps</Bool>", "Bool");
        row("<Int>12abc</Int>", "Int");
        row("<Int>3000000000</Int>", "Int");
        row("<Int><b>1</b></Int>", "Int");
        row("<Rect>1,2,3</Rect>", "Rect");
        row("<PointF>1,2,3</PointF>", "PointF");
        row("<Turn>Rotate45</Turn>", "Turn");
        row("<Turn>5</Turn>", "Turn");
        row("<Border>Left|Right</Border>", "Border");
        row("<Border>9</Border>", "Border");
        row("<String encoding=\"escaped\">\\u12</String>", "String");
        row("<String encoding=\"rot13\">x</String>", "String");
        row("<Numbers encoding=\"base64\">AAAA</Numbers>", "Numbers");
        row("<Color encoding=\"base64\">AA</Color>", "Color");
    }
    void unusableValueLeavesThatPropertyAlone()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, property);
        ValueSettings untouched(path);
        ValueSettings settings(path);
        write(path, document(element + "<UInt>5</UInt>"));
        QVERIFY(settings.reload());
        QCOMPARE(settings.property("UInt").toUInt(), 5u);
        if (property != QLatin1String("Numbers") && property != QLatin1String("Border"))
            QCOMPARE(settings.property(property.toLatin1()), untouched.property(property.toLatin1()));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(property), qPrintable(lines.first()));
    }

private:
    QStringList lines; // of the console
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
};

QTEST_GUILESS_MAIN(VTSettingsValuesTest)
#include "tst_vtsettingsvalues.moc"
