#pragma once

#include <QString>

namespace NumberText {

// `value` as printf's "%.<decimals>f" writes it in the C locale: a point, no grouping, and a
// value halfway between two neighbours goes to the even one (2.5 gives "2"). The same in
// every user locale.
QString fixed(double value, int decimals);

} // namespace NumberText
