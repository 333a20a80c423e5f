import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import LanguageSelector from "./LanguageSelector";

describe("chip mode", () => {
  it("opens a menu of the languages in order, marks the selected one and reports a choice", async () => {
    const onLanguageChange = vi.fn();
    render(<LanguageSelector chipMode selectedLanguage="cpp" onLanguageChange={onLanguageChange} />);
    const chip = screen.getByRole("button", { name: "Click to change programming language" });
    expect(chip.textContent).toBe("C++");
    fireEvent.click(chip);
    const menu = await screen.findByRole("menu");
    const items = within(menu).getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "JavaScript", "TypeScript", "Python", "Java", "SQL", "Go", "Rust", "C++", "C#", "Ruby", "PHP", "Swift", "Plain Text",
    ]);
    expect(items[7].className).toContain("Mui-selected");
    expect(getComputedStyle(within(items[7]).getByText("C++")).fontWeight).toBe("700");

    fireEvent.click(within(menu).getByText("SQL"));
    expect(onLanguageChange).toHaveBeenCalledWith("sql");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it("shows the value itself when it is not in the list", () => {
    render(<LanguageSelector chipMode selectedLanguage="kotlin" onLanguageChange={() => {}} />);
    expect(screen.getByRole("button", { name: "Click to change programming language" }).textContent).toBe("kotlin");
  });
});

describe("drop-down mode", () => {
  it("has the caption unless compact, and reports the chosen value", async () => {
    const onLanguageChange = vi.fn();
    const { rerender } = render(<LanguageSelector selectedLanguage="python" onLanguageChange={onLanguageChange} />);
    expect(screen.getByText("Programming Language:")).toBeTruthy();
    const select = screen.getByRole("combobox");
    expect(select.textContent).toBe("Python");
    fireEvent.mouseDown(select);
    fireEvent.click(within(await screen.findByRole("listbox")).getByText("C#"));
    expect(onLanguageChange).toHaveBeenCalledWith("csharp");

    rerender(<LanguageSelector compact selectedLanguage="python" onLanguageChange={onLanguageChange} />);
    expect(screen.queryByText("Programming Language:")).toBeNull();
  });
});
