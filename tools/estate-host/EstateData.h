#pragma once

#include <QJsonArray>
#include <QJsonObject>

// Demo data of the local estate host, in the hosts' own JSON forms.
namespace EstateData {

QJsonArray deals(); // sales: "id", "name", "stage", "customer_name", ...
QJsonArray approvals(); // sales legal approvals
QJsonObject finance(); // sales finance workspace: "queue", "invoices", "overdue"
QJsonArray docs(); // documentation catalogue: "id", "title", "category", "summary"
QJsonArray tools(); // registered tools: "name", "description", "category"

} // namespace EstateData
