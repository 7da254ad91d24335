#pragma once

// The row readers of the resume cache's named-parameter statements. Each appends what it reads of every row to the
// list it was given and lets the reading go on; a NULL column reads as the empty text or 0.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libs/parvo/db/SqlStatement.h"

namespace dbUtils {

class StringDeserialiser final : public SqlDeserialiser {
public:
    explicit StringDeserialiser(std::vector<std::string>& texts, int32_t column = 0)
        : m_texts(texts), m_column(column) {}
    bool deserialise(const SqlRow& row) override {
        m_texts.push_back(row.getText(m_column));
        return true;
    }

private:
    std::vector<std::string>& m_texts;
    int32_t m_column;
};

class IntegerDeserialiser final : public SqlDeserialiser {
public:
    explicit IntegerDeserialiser(std::vector<int32_t>& values, int32_t column = 0)
        : m_values(values), m_column(column) {}
    bool deserialise(const SqlRow& row) override {
        m_values.push_back(row.getInt(m_column));
        return true;
    }

private:
    std::vector<int32_t>& m_values;
    int32_t m_column;
};

} // namespace dbUtils

namespace parvo {

class Int64Deserialiser final : public dbUtils::SqlDeserialiser {
public:
    explicit Int64Deserialiser(std::vector<int64_t>& values) : m_values(values) {}
    bool deserialise(const dbUtils::SqlRow& row) override {
        m_values.push_back(row.getInt64(0));
        return true;
    }

private:
    std::vector<int64_t>& m_values;
};

class StringPairDeserialiser final : public dbUtils::SqlDeserialiser {
public:
    explicit StringPairDeserialiser(std::vector<std::pair<std::string, std::string>>& pairs) : m_pairs(pairs) {}
    bool deserialise(const dbUtils::SqlRow& row) override {
        m_pairs.emplace_back(row.getText(0), row.getText(1));
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>>& m_pairs;
};

} // namespace parvo
