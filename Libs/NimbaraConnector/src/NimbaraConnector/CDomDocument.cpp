#include "CDomDocument.h"

#include "CTokenIndex.h"

#include <QDebug>
#include <QDomNodeList>
#include <QXmlStreamReader>

#include <optional>
#include <vector>

const QString CDomDocument::kToken = QStringLiteral("TOKEN");

namespace {

const QString kId = QStringLiteral("ID");
const QString kCheckPrefix = QStringLiteral("CDomDocument::sanitizeCheck - WARNING - ");

// Why a token failed the check: the reason, its log line, and the node at fault.
struct tagCheckFailure
{
    QString reason;
    QString logged;
    QDomNode node;
};

tagCheckFailure failure(const QString& reason, const QDomNode& node, const QString& detail = QString())
{
    const QString logged = kCheckPrefix + reason + (detail.isEmpty() ? QString() : QLatin1Char(' ') + detail);
    return tagCheckFailure{reason, logged, node};
}

std::vector<QDomElement> elementsOf(const QDomNodeList& nodes)
{
    std::vector<QDomElement> elements;
    const int count = nodes.count();
    elements.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        elements.push_back(nodes.at(i).toElement());
    return elements;
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool holdsToken(const QDomElement& element)
{
    return !element.isNull() &&
           (element.tagName() == CDomDocument::kToken || !element.elementsByTagName(CDomDocument::kToken).isEmpty());
}

// The first failure of one token's checks; none when the token is well formed.
std::optional<tagCheckFailure> checkToken(const QDomElement& token)
{
    const QString id = CDomDocument::tokenId(token);
    if (id.isEmpty())
        return failure("token in xml has no ID", token, "- " + CDomDocument::wrapRoot(token));
    for (QDomElement field = token.firstChildElement(); !field.isNull();
         field = field.nextSiblingElement()) {
        if (hasLineBreak(field.tagName()))
            return failure("token: " + field.tagName() + " contains illigal characters", field,
                           CDomDocument::wrapRoot(field));
        if (hasLineBreak(field.text()))
            return failure("token: " + field.tagName() + " value contains illigal characters", field,
                           field.text());
    }
    const QDomNodeList nested = token.elementsByTagName(CDomDocument::kToken);
    if (!nested.isEmpty())
        return failure("token: " + id + " has more tokens (and might have a bad format)", nested.at(0));
    return std::nullopt;
}

std::optional<tagCheckFailure> firstFailure(const QDomDocument& document)
{
    const QDomNodeList tokens = document.elementsByTagName(CDomDocument::kToken);
    for (int i = 0; i < tokens.count(); ++i) {
        if (auto failed = checkToken(tokens.at(i).toElement()))
            return failed;
    }
    return std::nullopt;
}

void report(const QString& reason, int line, int column, QString* message, int* errorLine, int* errorColumn)
{
    if (message)
        *message = reason;
    if (errorLine)
        *errorLine = line;
    if (errorColumn)
        *errorColumn = column;
}

// A streaming read of the whole text, which builds nothing and keeps no stack of its own: the
// text passes when it is well formed and no element lies deeper than kMaxDepth.
bool passesPreRead(const QString& xml, QString* message, int* line, int* column)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        else if (token == QXmlStreamReader::StartElement && ++depth > CDomDocument::kMaxDepth) {
            const QString reason = QStringLiteral("elements nested deeper than %1 levels").arg(CDomDocument::kMaxDepth);
            qDebug().noquote() << "CDomDocument::load - WARNING -" << reason << "line:" << reader.lineNumber()
                               << "Col:" << reader.columnNumber();
            report(reason, int(reader.lineNumber()), int(reader.columnNumber()), message, line, column);
            return false;
        }
    }
    if (!reader.hasError())
        return true;
    report(reader.errorString(), int(reader.lineNumber()), int(reader.columnNumber()), message, line, column);
    return false;
}

void mergeInto(CTokenIndex& index, QDomDocument& document, const QDomElement& update, const QString& id)
{
    QDomElement target = index.findOrAppend(id, update);
    if (target.isNull())
        return;
    const QString idBefore = CDomDocument::tokenId(target);
    bool tokensChanged = false;
    for (QDomElement field = update.firstChildElement(); !field.isNull();
         field = field.nextSiblingElement()) {
        const QDomNode copy = document.importNode(field, true);
        const QDomElement existing = target.firstChildElement(field.tagName());
        tokensChanged = tokensChanged || holdsToken(field) || holdsToken(existing);
        if (existing.isNull())
            target.appendChild(copy);
        else
            target.replaceChild(copy, existing);
    }
    index.fieldsChanged(target, idBefore, tokensChanged);
}

} // namespace

QString CDomDocument::tokenId(const QDomElement& token)
{
    return token.firstChildElement(kId).text();
}

bool CDomDocument::load(QDomDocument& document, const QString& xml, QString* errorMessage,
                        int* errorLine, int* errorColumn, bool check)
{
    if (!passesPreRead(xml, errorMessage, errorLine, errorColumn))
        return false;
    QDomDocument update;
    if (!update.setContent(xml, errorMessage, errorLine, errorColumn))
        return false;
    if (check) {
        if (const auto failed = firstFailure(update)) {
            qDebug().noquote() << failed->logged;
            report(failed->reason, failed->node.lineNumber(), failed->node.columnNumber(), errorMessage,
                   errorLine, errorColumn);
            return false;
        }
    }
    if (document.documentElement().isNull()) {
        // The update is the description parsed whole: no second parse.
        document = update;
        return true;
    }

    // Qt's node lists are rebuilt after any change to any document: the update's tokens are
    // taken out before the merge changes the description.
    CTokenIndex index(document);
    for (const QDomElement& token : elementsOf(update.elementsByTagName(kToken)))
        mergeInto(index, document, token, tokenId(token));
    return true;
}

bool CDomDocument::sanitizeCheck(const QDomDocument& document)
{
    const auto failed = firstFailure(document);
    if (failed)
        qDebug().noquote() << failed->logged;
    return !failed;
}

QDomElement CDomDocument::findToken(QDomDocument& document, const QString& id,
                                    const QDomElement& fallback)
{
    return CTokenIndex(document).findOrAppend(id, fallback);
}

QString CDomDocument::wrapRoot(const QDomNode& node)
{
    QDomDocument wrapper(QStringLiteral("err"));
    QDomElement root = wrapper.createElement(QStringLiteral("MyRoot"));
    wrapper.appendChild(root);
    root.appendChild(wrapper.importNode(node, true));
    return wrapper.toString(1);
}
