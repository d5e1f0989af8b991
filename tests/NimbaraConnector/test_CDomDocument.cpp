#include "NimbaraConnector/CDomDocument.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_messages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.push_back(text.toStdString());
}

// Collects what Qt's debug logger gets while it lives.
class DebugCapture
{
public:
    DebugCapture() { g_messages.clear(); previous_ = qInstallMessageHandler(captureMessage); }
    ~DebugCapture() { qInstallMessageHandler(previous_); }
    std::string all() const
    {
        std::string joined;
        for (const auto& m : g_messages) joined += m + "\n";
        return joined;
    }

private:
    QtMessageHandler previous_;
};

const char* kDescription =
    "<UNIT><TOKEN><ID>ID7</ID><TYPE>int</TYPE><VALUE>1</VALUE></TOKEN>"
    "<TOKEN><ID>gain</ID><TYPE>float</TYPE><VALUE>2.5</VALUE></TOKEN></UNIT>";

QDomDocument described()
{
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(QString::fromUtf8(kDescription)));
    return doc;
}

QString fieldOf(QDomDocument& doc, const char* id, const char* field)
{
    return CDomDocument::findToken(doc, id, QDomElement()).firstChildElement(field).text();
}

bool loadInto(QDomDocument& doc, const char* xml, bool check)
{
    QString message;
    int line = 0;
    int column = 0;
    return CDomDocument::load(doc, QString::fromUtf8(xml), &message, &line, &column, check);
}

} // namespace

TEST(CDomDocument, ParseErrorGivesMessageAndPosition)
{
    QDomDocument doc = described();
    QString message;
    int line = 0;
    int column = 0;
    EXPECT_FALSE(CDomDocument::load(doc, "<UNIT>\n<TOKEN></UNIT>", &message, &line, &column, true));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(line, 2);
    EXPECT_GT(column, 0);
    EXPECT_EQ(doc.toString(), described().toString());
}

TEST(CDomDocument, CheckRejectsMalformedTokensWithTheirLogText)
{
    struct Case {
        const char* xml;
        const char* logged;
    };
    const Case cases[] = {
        {"<U><TOKEN><ID></ID><TYPE>int</TYPE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token in xml has no ID - <!DOCTYPE err>\n<MyRoot>\n <TOKEN>"},
        {"<U><TOKEN><TYPE>int</TYPE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token in xml has no ID -"},
        {"<U><TOKEN><ID>a</ID><VALUE>1\n2</VALUE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: VALUE value contains illigal characters 1\n2"},
        {"<U><TOKEN><ID>a</ID><VALUE>1&#13;2</VALUE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: VALUE value contains illigal characters 1\r2"},
        {"<U><TOKEN><ID>a</ID><SUB><TOKEN><ID>b</ID></TOKEN></SUB></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: a has more tokens (and might have a bad format)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument doc = described();
        DebugCapture capture;
        EXPECT_FALSE(loadInto(doc, c.xml, true));
        EXPECT_NE(capture.all().find(c.logged), std::string::npos) << capture.all();
        EXPECT_EQ(doc.toString(), described().toString());
    }
}

TEST(CDomDocument, CheckPassesWellFormedAndTokenlessDocuments)
{
    for (const char* xml : {"<U/>", kDescription, "<A><B><TOKEN><ID>x</ID><V>one line</V></TOKEN></B></A>"}) {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString::fromUtf8(xml)));
        EXPECT_TRUE(CDomDocument::sanitizeCheck(doc)) << xml;
    }
}

TEST(CDomDocument, LineBreakLoadsWhenTheCheckIsOff)
{
    QDomDocument doc = described();
    EXPECT_TRUE(loadInto(doc, "<U><TOKEN><ID>gain</ID><VALUE>1\n2</VALUE></TOKEN></U>", false));
    EXPECT_EQ(fieldOf(doc, "gain", "VALUE"), "1\n2");
}

TEST(CDomDocument, UpdateReplacesOneFieldAndKeepsTheOthers)
{
    QDomDocument doc = described();
    ASSERT_TRUE(loadInto(doc, "<X><TOKEN><ID>id7</ID><VALUE>9</VALUE><UNIT>m</UNIT></TOKEN></X>", true));
    EXPECT_EQ(fieldOf(doc, "ID7", "VALUE"), "9");
    EXPECT_EQ(fieldOf(doc, "ID7", "TYPE"), "int");
    EXPECT_EQ(fieldOf(doc, "ID7", "UNIT"), "m");
    EXPECT_EQ(fieldOf(doc, "ID7", "ID"), "id7"); // the update's ID field replaces the old one too
    EXPECT_EQ(fieldOf(doc, "gain", "VALUE"), "2.5");
    EXPECT_EQ(doc.elementsByTagName("TOKEN").count(), 2);
}

TEST(CDomDocument, NewIdIsAppendedAfterTheLastTokenOnce)
{
    QDomDocument doc = described();
    const char* update = "<X><TOKEN><ID>new</ID><VALUE>3</VALUE></TOKEN></X>";
    ASSERT_TRUE(loadInto(doc, update, true));
    const QString once = doc.toString();
    const QDomNodeList tokens = doc.elementsByTagName("TOKEN");
    ASSERT_EQ(tokens.count(), 3);
    EXPECT_EQ(CDomDocument::tokenId(tokens.at(2).toElement()), "new");
    EXPECT_EQ(tokens.at(2).parentNode().toElement().tagName(), "UNIT");
    ASSERT_TRUE(loadInto(doc, update, true));
    EXPECT_EQ(doc.toString(), once);
}

TEST(CDomDocument, EmptyTargetTakesTheTextWhole)
{
    QDomDocument doc;
    const char* xml = "<X><TOKEN><ID>a</ID></TOKEN><OTHER>kept</OTHER></X>";
    ASSERT_TRUE(loadInto(doc, xml, true));
    QDomDocument expected;
    ASSERT_TRUE(expected.setContent(QString::fromUtf8(xml)));
    EXPECT_EQ(doc.toString(), expected.toString());
}

TEST(CDomDocument, UpdateIntoDescriptionWithoutTokensAddsNothing)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<UNIT><NAME>pu</NAME></UNIT>")));
    const QString before = doc.toString();
    EXPECT_TRUE(loadInto(doc, "<X><TOKEN><ID>a</ID></TOKEN></X>", true));
    EXPECT_EQ(doc.toString(), before);
}

TEST(CDomDocument, FindTokenMatchesFirstIdWithoutRegardToCase)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral(
        "<U><TOKEN><ID>Gain</ID><V>1</V></TOKEN><TOKEN><ID>GAIN</ID><V>2</V></TOKEN></U>")));
    EXPECT_EQ(CDomDocument::findToken(doc, "gain", QDomElement()).firstChildElement("V").text(), "1");
    EXPECT_TRUE(CDomDocument::findToken(doc, "missing", QDomElement()).isNull());
    EXPECT_EQ(doc.elementsByTagName("TOKEN").count(), 2);
}

TEST(CDomDocument, WrapRootGivesIndentedErrDocument)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<U><TOKEN><ID>a</ID></TOKEN></U>")));
    EXPECT_EQ(CDomDocument::wrapRoot(doc.documentElement().firstChildElement()).toStdString(),
              "<!DOCTYPE err>\n<MyRoot>\n <TOKEN>\n  <ID>a</ID>\n </TOKEN>\n</MyRoot>\n");
}
