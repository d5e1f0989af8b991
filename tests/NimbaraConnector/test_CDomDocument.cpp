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

bool loadInto(QDomDocument& doc, const QString& xml, bool check)
{
    QString message;
    int line = 0;
    int column = 0;
    return CDomDocument::load(doc, xml, &message, &line, &column, check);
}

bool loadInto(QDomDocument& doc, const char* xml, bool check)
{
    return loadInto(doc, QString::fromUtf8(xml), check);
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

// The refusal names the check and where its node is: the token, the field or the nested token.
TEST(CDomDocument, CheckRejectsMalformedTokensWithTheirLogTextAndPosition)
{
    struct Case {
        const char* xml;
        const char* logged;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"<U>\n<TOKEN><ID></ID><TYPE>int</TYPE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token in xml has no ID - <!DOCTYPE err>\n<MyRoot>\n <TOKEN>",
         "token in xml has no ID", 2},
        {"<U><TOKEN><TYPE>int</TYPE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token in xml has no ID -", "token in xml has no ID", 1},
        {"<U><TOKEN><ID>a</ID>\n\n<VALUE>1\n2</VALUE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: VALUE value contains illigal characters 1\n2",
         "token: VALUE value contains illigal characters", 3},
        {"<U><TOKEN><ID>a</ID><VALUE>1&#13;2</VALUE></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: VALUE value contains illigal characters 1\r2",
         "token: VALUE value contains illigal characters", 1},
        {"<U><TOKEN><ID>a</ID><SUB>\n<TOKEN><ID>b</ID></TOKEN></SUB></TOKEN></U>",
         "CDomDocument::sanitizeCheck - WARNING - token: a has more tokens (and might have a bad format)",
         "token: a has more tokens (and might have a bad format)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        QDomDocument doc = described();
        DebugCapture capture;
        QString message;
        int line = 0;
        int column = 0;
        EXPECT_FALSE(CDomDocument::load(doc, QString::fromUtf8(c.xml), &message, &line, &column, true));
        EXPECT_NE(capture.all().find(c.logged), std::string::npos) << capture.all();
        EXPECT_EQ(message.toStdString(), c.message);
        EXPECT_EQ(line, c.line);
        EXPECT_GT(column, 0);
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

namespace {

QString nested(int depth, const QString& inner)
{
    return QString("<a>").repeated(depth) + inner + QString("</a>").repeated(depth);
}

} // namespace

// Nesting is refused before the DOM parser, whose recursion (and that of the text conversion)
// would overflow the stack; the bound itself is taken, as a description and as an update.
TEST(CDomDocument, NestingDeeperThanTheBoundIsRefusedBeforeParsing)
{
    const int bound = CDomDocument::kMaxDepth;
    const struct {
        int depth;
        bool taken;
    } cases[] = {{bound, true}, {bound + 1, false}, {10000, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        for (const bool intoEmpty : {true, false}) {
            QDomDocument doc = intoEmpty ? QDomDocument() : described();
            const QString before = doc.toString();
            // Line 2 holds the elements, so the position of the refusal is on it.
            const QString xml = "<U>\n" + nested(c.depth - 3, "<TOKEN><ID>gain</ID></TOKEN>") + "</U>";
            DebugCapture capture;
            QString message;
            int line = 0;
            int column = 0;
            ASSERT_EQ(CDomDocument::load(doc, xml, &message, &line, &column, true), c.taken);
            if (c.taken)
                continue;
            EXPECT_EQ(message, QString("elements nested deeper than %1 levels").arg(bound));
            EXPECT_EQ(line, 2);
            EXPECT_GT(column, 0);
            EXPECT_NE(capture.all().find("CDomDocument::load - WARNING - elements nested deeper than"),
                      std::string::npos);
            EXPECT_EQ(doc.toString(), before);
        }
    }
}

// The deepest description a merge can make still converts to text.
TEST(CDomDocument, DeepestMergedDescriptionConvertsToText)
{
    const int bound = CDomDocument::kMaxDepth;
    QDomDocument doc;
    ASSERT_TRUE(loadInto(doc, nested(bound - 2, "<TOKEN><ID>t</ID></TOKEN>"), true));
    const QString update = "<TOKEN><ID>t</ID>" + nested(bound - 1, "v").replace("<a>", "<F>").replace("</a>", "</F>") +
                           "</TOKEN>";
    ASSERT_TRUE(loadInto(doc, update, true));
    EXPECT_EQ(CDomDocument::findToken(doc, "t", QDomElement()).text(), "tv");
    EXPECT_GT(doc.toString(1).size(), 2 * bound);
}

// A large merge: every update token finds its own, in any letter case, and new ones are added
// in order after the last token.
TEST(CDomDocument, LargeUpdateMergesEveryToken)
{
    const int count = 16000;
    QString description = "<UNIT>";
    QString update = "<UPDATE>";
    for (int i = 0; i < count; ++i) {
        description += QString("<TOKEN><ID>t%1</ID><TYPE>int</TYPE><VALUE>%1</VALUE></TOKEN>").arg(i);
        update += QString("<TOKEN><ID>T%1</ID><VALUE>u%1</VALUE></TOKEN>").arg(i);
        update += QString("<TOKEN><ID>n%1</ID><VALUE>new</VALUE></TOKEN>").arg(i % 100);
    }
    QDomDocument doc;
    ASSERT_TRUE(loadInto(doc, description + "</UNIT>", true));
    ASSERT_TRUE(loadInto(doc, update + "</UPDATE>", true));
    const QDomNodeList tokens = doc.elementsByTagName("TOKEN");
    ASSERT_EQ(tokens.count(), count + 100);
    for (int i = 0; i < count; i += 997) {
        const QDomElement token = tokens.at(i).toElement();
        EXPECT_EQ(token.firstChildElement("VALUE").text(), QString("u%1").arg(i));
        EXPECT_EQ(token.firstChildElement("TYPE").text(), "int");
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(CDomDocument::tokenId(tokens.at(count + i).toElement()), QString("n%1").arg(i));
}

// Within one update, what a token became counts for the tokens after it: a token whose ID the
// update changed is found under the new ID, and a new token is found by the next ones.
TEST(CDomDocument, LaterUpdateTokensSeeWhatEarlierOnesChanged)
{
    QDomDocument doc = described();
    ASSERT_TRUE(loadInto(doc,
                         "<X><TOKEN><ID>gain</ID><ID>level</ID></TOKEN>"
                         "<TOKEN><ID>LEVEL</ID><VALUE>7</VALUE></TOKEN>"
                         "<TOKEN><ID>new</ID><VALUE>1</VALUE></TOKEN>"
                         "<TOKEN><ID>NEW</ID><VALUE>2</VALUE></TOKEN></X>",
                         true));
    EXPECT_EQ(fieldOf(doc, "level", "VALUE"), "7");
    EXPECT_EQ(fieldOf(doc, "level", "TYPE"), "float");
    EXPECT_TRUE(CDomDocument::findToken(doc, "gain", QDomElement()).isNull());
    EXPECT_EQ(fieldOf(doc, "new", "VALUE"), "2");
    EXPECT_EQ(doc.elementsByTagName("TOKEN").count(), 3);
}

// Without the check an update may bring nested tokens; the tokens they add are found after it.
TEST(CDomDocument, UncheckedNestedTokensAreFoundByLaterUpdates)
{
    QDomDocument doc = described();
    ASSERT_TRUE(loadInto(doc,
                         "<X><TOKEN><ID>gain</ID><SUB><TOKEN><ID>inner</ID><V>1</V></TOKEN></SUB></TOKEN>"
                         "<TOKEN><ID>INNER</ID><V>2</V></TOKEN></X>",
                         false));
    const QDomElement inner = CDomDocument::findToken(doc, "inner", QDomElement());
    ASSERT_FALSE(inner.isNull());
    EXPECT_EQ(inner.parentNode().toElement().tagName(), "SUB");
    EXPECT_EQ(inner.firstChildElement("V").text(), "2");
}
