#pragma once
// Record arguments of the evidence, upload and language-server commands, with their field orders.

#include "args.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvoro {

struct LspServerRequest {
    std::string language;
};
struct LspMessageRequest {
    std::string language;
    std::string message;
};
struct LspCompletionRequest {
    std::string language;
    std::string uri;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    std::optional<std::string> trigger_character;
};
struct LspUpdateDocumentRequest {
    std::string language;
    std::string uri;
    std::string content;
};
struct LegacyLspRequest {
    std::string language;
    std::string message;
};
struct ProctorDataChunk {
    std::int64_t timestamp = 0;
    std::string chunk_type;
    std::vector<std::uint8_t> data;
    std::uint64_t size = 0;
};
struct EvidenceData {
    std::string evidence_type;
    std::optional<nlohmann::json> metadata;
    std::int64_t timestamp = 0;
    std::vector<std::uint8_t> data;
};

}  // namespace talvoro

namespace talvoro::args {

template <>
struct RecordTraits<LspServerRequest> {
    static constexpr std::string_view name = "LspServerRequest";
    static constexpr auto fields = std::make_tuple(field("language", &LspServerRequest::language));
};
template <>
struct RecordTraits<LspMessageRequest> {
    static constexpr std::string_view name = "LspMessageRequest";
    static constexpr auto fields =
        std::make_tuple(field("language", &LspMessageRequest::language), field("message", &LspMessageRequest::message));
};
template <>
struct RecordTraits<LspCompletionRequest> {
    static constexpr std::string_view name = "LspCompletionRequest";
    static constexpr auto fields = std::make_tuple(
        field("language", &LspCompletionRequest::language), field("uri", &LspCompletionRequest::uri),
        field("line", &LspCompletionRequest::line), field("character", &LspCompletionRequest::character),
        field("trigger_character", &LspCompletionRequest::trigger_character));
};
template <>
struct RecordTraits<LspUpdateDocumentRequest> {
    static constexpr std::string_view name = "LspUpdateDocumentRequest";
    static constexpr auto fields = std::make_tuple(field("language", &LspUpdateDocumentRequest::language),
                                                   field("uri", &LspUpdateDocumentRequest::uri),
                                                   field("content", &LspUpdateDocumentRequest::content));
};
template <>
struct RecordTraits<LegacyLspRequest> {
    static constexpr std::string_view name = "LegacyLspRequest";
    static constexpr auto fields =
        std::make_tuple(field("language", &LegacyLspRequest::language), field("message", &LegacyLspRequest::message));
};
template <>
struct RecordTraits<ProctorDataChunk> {
    static constexpr std::string_view name = "ProctorDataChunk";
    static constexpr auto fields = std::make_tuple(
        field("timestamp", &ProctorDataChunk::timestamp), field("chunk_type", &ProctorDataChunk::chunk_type),
        field("data", &ProctorDataChunk::data), field("size", &ProctorDataChunk::size));
};
template <>
struct RecordTraits<EvidenceData> {
    static constexpr std::string_view name = "EvidenceData";
    static constexpr auto fields = std::make_tuple(
        field("evidence_type", &EvidenceData::evidence_type), field("metadata", &EvidenceData::metadata),
        field("timestamp", &EvidenceData::timestamp), field("data", &EvidenceData::data));
};

}  // namespace talvoro::args
