#pragma once

// The measures a judgement's findings name, in order, for comparing with a
// test table's column.

#include "corpus/quality/Verdict.h"

#include <QString>
#include <QStringList>

#include <vector>

inline QStringList measuresNamed(const std::vector<corpus::Finding>& findings) {
    QStringList out;
    for (const corpus::Finding& f : findings) {
        out << QString::fromStdString(f.measure);
    }
    return out;
}
