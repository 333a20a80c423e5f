import { describe, expect, it } from "vitest";
import {
  calculateBase64Size,
  sanitizeFileName,
  validateBase64Format,
  validateBase64Upload,
  validateUploadMetadata,
} from "./inputValidation";

describe("Base64 uploads", () => {
  it.each([
    ["a text/plain data URL, 8 characters with one trailing '='", "data:text/plain;base64,aGVsbG8=", true, 5],
    ["12 characters ending in '=='", "aGVsbG8gdw==", true, 7],
    ["raw Base64 without padding", "aGVsbG8", true, 5],
    ["a data URL without ';base64,'", "data:text/plain,hello", false, undefined],
    ["characters outside the alphabet", "aGVs bG8=", false, undefined],
    ["three '=' of padding", "aGVsbG8===", false, undefined],
    ["padding in the middle", "aGV=sbG8", false, undefined],
    ["a length no Base64 text has", "aGVsb", false, undefined],
  ])("%s", (_name, text, valid, size) => {
    const format = validateBase64Format(text);
    expect(format.isValid).toBe(valid);
    if (valid) expect(calculateBase64Size(text)).toBe(size);
  });

  it.each([
    ["a missing value", undefined, "Base64 string is required"],
    ["an empty text", "", "Base64 string is required"],
    ["a number", 42, "Base64 string is required"],
    ["a data URL without ';base64,'", "data:text/plain,hello", "Invalid base64 format"],
    ["a length atob refuses", "aGVsb", "Base64 decoding failed"],
  ])("names what is wrong with %s", (_name, value, error) => {
    expect(validateBase64Format(value)).toEqual({ isValid: false, error });
  });

  it("checks the size, then the type of a data URL, and reports both on success", () => {
    const json = "data:application/json;base64,eyJhIjoxfQ=="; // {"a":1}, 7 bytes
    const allowed = ["application/json", "text/plain"];
    expect(validateBase64Upload(json, 1024 * 1024, allowed)).toEqual({
      isValid: true,
      mimeType: "application/json",
      sizeBytes: 7,
    });
    expect(validateBase64Upload(json, 6, allowed)).toEqual({
      isValid: false,
      error: "File size 7 bytes exceeds maximum 6 bytes",
      sizeBytes: 7,
    });
    expect(validateBase64Upload("data:image/png;base64,iVBORw0KGgo=", 1024, allowed)).toEqual({
      isValid: false,
      error: "MIME type image/png is not allowed",
      mimeType: "image/png",
      sizeBytes: 8,
    });
    // Any type by default; raw Base64 has none to check.
    expect(validateBase64Upload("data:image/png;base64,iVBORw0KGgo=")).toMatchObject({ isValid: true });
    expect(validateBase64Upload("iVBORw0KGgo=", 1024, allowed)).toEqual({ isValid: true, sizeBytes: 8 });
    expect(validateBase64Upload("not base64!", 1024, allowed)).toEqual({ isValid: false, error: "Invalid base64 format" });
  });
});

describe("sanitizeFileName", () => {
  it.each([
    ["parent-directory steps lose their separators, then their leading dots", "../../etc/passwd", "etcpasswd"],
    ["Windows separators and a drive colon", "C:\\Users\\me\\shot.png", "CUsersmeshot.png"],
    ["only dots and separators", "../..//\\.", "untitled"],
    ["reserved characters and NUL", 'a<b>c:d"e|f?g*h\0i.txt', "abcdefghi.txt"],
    ["leading and trailing dots and white space", " . report.json . ", "report.json"],
    ["an empty name", "", "untitled"],
    ["not a text", 17, "untitled"],
  ])("%s", (_name, input, output) => {
    expect(sanitizeFileName(input)).toBe(output);
  });

  it("keeps at most 255 characters without splitting a character", () => {
    expect(sanitizeFileName("a".repeat(300))).toHaveLength(255);
    const emoji = sanitizeFileName("😀".repeat(300));
    expect(Array.from(emoji)).toHaveLength(255);
    expect(emoji.endsWith("😀")).toBe(true);
  });
});

describe("validateUploadMetadata", () => {
  it("keeps the three known fields, cleaned, and drops the rest", () => {
    const description = "<b>" + "x".repeat(1497);
    expect(
      validateUploadMetadata({ fileName: "../shot.png", description, timestamp: 1700000000000, extra: "gone" }),
    ).toEqual({
      isValid: true,
      sanitized: { fileName: "shot.png", description: "b" + "x".repeat(997), timestamp: 1700000000000 },
    });
  });

  it("cuts a description of 1500 characters to 1000", () => {
    expect(validateUploadMetadata({ description: "d".repeat(1500) }).sanitized?.description).toHaveLength(1000);
  });

  it.each([
    [{ fileName: 7 }, "fileName must be a string"],
    [{ description: ["x"] }, "description must be a string"],
    [{ timestamp: "2024-01-01" }, "timestamp must be a number"],
    [{ fileName: 7, timestamp: "x" }, "fileName must be a string"],
  ])("refuses %j with the first type error", (value, error) => {
    expect(validateUploadMetadata(value)).toEqual({ isValid: false, error });
  });

  it.each([null, "text", 3, ["a"]])("treats %j as empty metadata", (value) => {
    expect(validateUploadMetadata(value)).toEqual({ isValid: true, sanitized: {} });
  });
});
