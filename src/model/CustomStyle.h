#pragma once
// A Style the user made, or a shipped Style the user reworked (its id is then the shipped id).
// Raw stored forms; nothing here makes ids unique.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/Style.h"
#include "platform/base/LocalDay.h"
#include "platform/base/Uuid.h"
#include "platform/store/Entity.h"
#include "platform/store/PersistentModel.h"

namespace parlane {

class CustomStyle : public platform::PersistentModel {
public:
    // A record with the given identity and texts empty, every optional absent.
    CustomStyle(std::string id, std::string name, platform::TimePoint createdAt);

    static const platform::Entity& entity();

    // A Style made from scratch: a new upper-case UUID as id, the starter
    // instructions, an empty allowance list, normalising off, made now.
    static std::shared_ptr<CustomStyle> create(std::string name);
    // A record that reworks a Style, keeping its id (so it overrides a shipped
    // Style) and naming it as the Style it was forked from.
    static std::shared_ptr<CustomStyle> create(const Style& style);

    // The shipped Style named by forkedFrom (Verbatim included).
    std::optional<Style> forkedFromStyle() const;
    // The id is a shipped id (Verbatim's included).
    bool overridesBuiltIn() const;
    // The stored allowances (unknown names skipped); absent, those of the
    // Style it was forked from, else a paragraph-break allowance.
    std::vector<StyleAllowance> allowances() const;
    // Stores the raw names in the given order; an empty list stays a list.
    void setAllowances(const std::vector<StyleAllowance>& allowances);
    // The engine of engineRaw; none for the app's engine or text that does not parse.
    std::optional<StyleEngine> engine() const;
    // The record as the rest of the system sees it.
    Style style() const;

    const std::string& id() const { return id_; }
    void setId(std::string value) { write(id_, std::move(value)); }
    const std::string& name() const { return name_; }
    void setName(std::string value) { write(name_, std::move(value)); }
    const std::string& summary() const { return summary_; }
    void setSummary(std::string value) { write(summary_, std::move(value)); }
    const std::string& instructions() const { return instructions_; }
    void setInstructions(std::string value) { write(instructions_, std::move(value)); }
    const std::optional<std::string>& forkedFrom() const { return forkedFrom_; }
    void setForkedFrom(std::optional<std::string> value) { write(forkedFrom_, std::move(value)); }
    const std::optional<std::vector<std::string>>& allowancesRaw() const { return allowancesRaw_; }
    void setAllowancesRaw(std::optional<std::vector<std::string>> value) { write(allowancesRaw_, std::move(value)); }
    const std::optional<bool>& normalizeBeforePolish() const { return normalizeBeforePolish_; }
    void setNormalizeBeforePolish(std::optional<bool> value) { write(normalizeBeforePolish_, std::move(value)); }
    const std::optional<std::string>& engineRaw() const { return engineRaw_; }
    void setEngineRaw(std::optional<std::string> value) { write(engineRaw_, std::move(value)); }
    const platform::TimePoint& createdAt() const { return createdAt_; }
    void setCreatedAt(platform::TimePoint value) { write(createdAt_, std::move(value)); }
    const std::optional<std::string>& sampleTranscript() const { return sampleTranscript_; }
    void setSampleTranscript(std::optional<std::string> value) { write(sampleTranscript_, std::move(value)); }

private:
    CustomStyle() = default; // blank, as the store loads a row

    std::string id_;
    std::string name_;
    std::string summary_;
    std::string instructions_;
    std::optional<std::string> forkedFrom_;
    std::optional<std::vector<std::string>> allowancesRaw_;
    std::optional<bool> normalizeBeforePolish_;
    std::optional<std::string> engineRaw_;
    platform::TimePoint createdAt_;
    std::optional<std::string> sampleTranscript_;
};

} // namespace parlane
