#include "tools/zlhub/JsonReport.h"

#include "tools/zlhub/SubValues.h"

#include <nlohmann/json.hpp>

namespace zlhub {

namespace {

using Json = nlohmann::ordered_json;

Json descriptorJson(const HubItem &item)
{
    const ItemDescriptor &d = item.descriptor();
    Json labels = nullptr;
    if (item.labels()) {
        labels = Json::array();
        for (const auto &label : *item.labels())
            labels.push_back(label ? Json(*label) : Json(nullptr));
    }
    return Json{
        {"id", d.id},
        {"name", item.name() ? Json(*item.name()) : Json(nullptr)},
        {"flags", d.flags},
        {"defaultValue", d.defaultValue},
        {"base", d.base},
        {"step", d.step},
        {"count", d.count},
        {"labels", labels},
        {"lowerLimit", d.lowerLimit},
        {"upperLimit", d.upperLimit},
    };
}

// Traces are the plug-in's bytes: anything that is not UTF-8 is shown replaced rather than failing the
// command.
std::string document(const Json &json)
{
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

std::string JsonReport::list(const std::vector<ListRow> &rows) const
{
    Json items = Json::array();
    for (const ListRow &row : rows)
        items.push_back(descriptorJson(*row.item));
    return document(items);
}

std::string JsonReport::describe(const HubItem &item) const
{
    return document(descriptorJson(item));
}

std::string JsonReport::call(const CallResult &result) const
{
    Json call{
        {"id", result.id},       {"status", result.status},
        {"value", result.value}, {"dataSize", result.dataSize},
        {"data", result.data},
    };
    auto records = result.hadDataArea && ItemKind(result.id) == SubValues::dataKind
                       ? SubValues::decode(result.data)
                       : std::nullopt;
    if (records) {
        Json subValues = Json::array();
        for (const SubValue &r : *records)
            subValues.push_back(Json{
                {"key", r.key},
                {"name", SubValues::keyName(r.key)},
                {"value", static_cast<int32_t>(r.value)},
                {"flags", r.flags},
                {"defaultValue", r.defaultValue},
                {"base", r.base},
                {"signedBase", SubValues::signedBase(r.base)},
                {"step", r.step},
                {"count", r.count},
            });
        call["subValues"] = subValues;
    }
    return document(call);
}

std::string JsonReport::traces(const std::vector<std::string> &traces) const
{
    return document(traces);
}

std::string JsonReport::sequence(const std::vector<std::string> &outputs) const
{
    Json documents = Json::array();
    for (const std::string &output : outputs)
        documents.push_back(Json::parse(output));
    return document(documents);
}

} // namespace zlhub
