#include "CDomDocument.h"

#include <QDebug>
#include <QDomNodeList>

namespace {

const QString kToken = QStringLiteral("TOKEN");
const QString kId = QStringLiteral("ID");

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The first failure of one token's checks, logged; true when the token is well formed.
bool tokenIsWellFormed(const QDomElement& token)
{
    const QString id = CDomDocument::tokenId(token);
    if (id.isEmpty()) {
        qDebug().noquote() << "CDomDocument::sanitizeCheck - WARNING - token in xml has no ID -"
                           << CDomDocument::wrapRoot(token);
        return false;
    }
    for (QDomElement field = token.firstChildElement(); !field.isNull();
         field = field.nextSiblingElement()) {
        if (hasLineBreak(field.tagName())) {
            qDebug().noquote() << "CDomDocument::sanitizeCheck - WARNING - token:" << field.tagName()
                               << "contains illigal characters" << CDomDocument::wrapRoot(field);
            return false;
        }
        if (hasLineBreak(field.text())) {
            qDebug().noquote() << "CDomDocument::sanitizeCheck - WARNING - token:" << field.tagName()
                               << "value contains illigal characters" << field.text();
            return false;
        }
    }
    if (token.elementsByTagName(kToken).count() > 0) {
        qDebug().noquote() << "CDomDocument::sanitizeCheck - WARNING - token:" << id
                           << "has more tokens (and might have a bad format)";
        return false;
    }
    return true;
}

} // namespace

QString CDomDocument::tokenId(const QDomElement& token)
{
    return token.firstChildElement(kId).text();
}

bool CDomDocument::load(QDomDocument& document, const QString& xml, QString* errorMessage,
                        int* errorLine, int* errorColumn, bool check)
{
    QDomDocument update;
    if (!update.setContent(xml, errorMessage, errorLine, errorColumn))
        return false;
    if (check && !sanitizeCheck(update))
        return false;
    if (document.documentElement().isNull())
        return document.setContent(xml, errorMessage, errorLine, errorColumn);

    const QDomNodeList tokens = update.elementsByTagName(kToken);
    for (int i = 0; i < tokens.count(); ++i) {
        const QDomElement token = tokens.at(i).toElement();
        mergeTokens(document, token, tokenId(token));
    }
    return true;
}

bool CDomDocument::sanitizeCheck(const QDomDocument& document)
{
    const QDomNodeList tokens = document.elementsByTagName(kToken);
    for (int i = 0; i < tokens.count(); ++i) {
        if (!tokenIsWellFormed(tokens.at(i).toElement()))
            return false;
    }
    return true;
}

QDomElement CDomDocument::findToken(QDomDocument& document, const QString& id,
                                    const QDomElement& fallback)
{
    const QDomNodeList tokens = document.elementsByTagName(kToken);
    for (int i = 0; i < tokens.count(); ++i) {
        const QDomElement token = tokens.at(i).toElement();
        if (tokenId(token).compare(id, Qt::CaseInsensitive) == 0)
            return token;
    }
    if (fallback.isNull() || tokens.isEmpty())
        return QDomElement();
    QDomNode parent = tokens.at(tokens.count() - 1).parentNode();
    return parent.appendChild(document.importNode(fallback, true)).toElement();
}

void CDomDocument::mergeTokens(QDomDocument& document, const QDomElement& update, const QString& id)
{
    QDomElement target = findToken(document, id, update);
    if (target.isNull())
        return;
    for (QDomElement field = update.firstChildElement(); !field.isNull();
         field = field.nextSiblingElement()) {
        const QDomNode copy = document.importNode(field, true);
        const QDomElement existing = target.firstChildElement(field.tagName());
        if (existing.isNull())
            target.appendChild(copy);
        else
            target.replaceChild(copy, existing);
    }
}

QString CDomDocument::wrapRoot(const QDomNode& node)
{
    QDomDocument wrapper(QStringLiteral("err"));
    QDomElement root = wrapper.createElement(QStringLiteral("MyRoot"));
    wrapper.appendChild(root);
    root.appendChild(wrapper.importNode(node, true));
    return wrapper.toString(1);
}
