/*
 * Builds the part upload's multipart form with the fields "operator" and then "data"; the second
 * overload hands a caller-chosen boundary to the form.
 */
#include "uPartUploadRequest.h"

TMultipartForm TPartUploadRequest::Form() const
{
    TMultipartForm form;
    form.AddUtf8Field(QStringLiteral("operator"), Operator);
    form.AddUtf8Field(QStringLiteral("data"), Data);
    return form;
}

TMultipartForm TPartUploadRequest::Form(const QByteArray &boundary) const
{
    TMultipartForm form(boundary);
    form.AddUtf8Field(QStringLiteral("operator"), Operator);
    form.AddUtf8Field(QStringLiteral("data"), Data);
    return form;
}
