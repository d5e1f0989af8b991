#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// A processing unit's XML description: "TOKEN" elements, each identified by the text of its
// first "ID" child (compared without regard to case). Loads a description, checks that its
// tokens are well formed and merges partial updates into it token by token.
// Stateless: every operation works on the document it is given, in the caller's thread.
class CDomDocument
{
public:
    static const QString kToken;
    // Elements nested deeper are refused before the DOM parser sees them: the parser, the
    // copies of a merge and the text conversion all recurse once per level. A merge puts a
    // field of an update inside a token of the description, so a description may reach twice
    // this depth, which still leaves the recursion a small part of a thread's stack.
    static constexpr int kMaxDepth = 128;

    // Takes text into a description: parsed whole when the description is empty, otherwise
    // merged token by token (each field of an update token replaces the target's field of the
    // same name or is appended). A text nested deeper than kMaxDepth, a parse error or (with
    // check) a malformed token returns false and leaves the description unchanged; the reason
    // and its line and column go to the out fields.
    static bool load(QDomDocument& document, const QString& xml, QString* errorMessage,
                     int* errorLine, int* errorColumn, bool check);

    // True when every token has an ID, no field name or value holds a line break and no token
    // nests another; the first failure is logged to Qt's debug logger.
    static bool sanitizeCheck(const QDomDocument& document);

    // The description's first token with the id; when there is none, a copy of the fallback
    // appended after the last token (nothing when the fallback is empty or there is no token).
    static QDomElement findToken(QDomDocument& document, const QString& id,
                                 const QDomElement& fallback);

    // The node inside a "MyRoot" element of a document typed "err", indented by 1: for logs.
    static QString wrapRoot(const QDomNode& node);

    static QString tokenId(const QDomElement& token);
};
