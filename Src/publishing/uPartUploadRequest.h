#pragma once

#include "uMultipart.h"

#include <QByteArray>
#include <QString>

// The multipart form of a part upload: "operator" and "data", both UTF-8 / 8bit.
struct TPartUploadRequest {
    QString Operator;
    QString Data;

    TMultipartForm Form() const;
    TMultipartForm Form(const QByteArray &boundary) const;
};
