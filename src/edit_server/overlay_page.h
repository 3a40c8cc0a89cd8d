#pragma once

// The reporter panel page that GET /overlay serves: one self-contained page (inline style and
// script) in English or Turkish, filled from a constant template.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nirab::edit_server {

enum class PanelLanguage { Turkish, English };

// The texts of one language: the four that only fill the page's markup, and the text object that
// the page's script reads (its members in sorted order, non-ASCII characters written as UTF-8).
struct PanelTexts {
  std::string title;
  std::string start;
  std::string hint;
  std::string general_placeholder;
  std::string send;
  nlohmann::json script_texts;
};

const PanelTexts& panel_texts(PanelLanguage language);

// "&" first, then "<", ">" and the double quote; the apostrophe is left alone.
std::string html_escape(std::string_view text);

// Fills `page_template`: each placeholder is replaced everywhere, in the order token, panel id,
// text object, title, start label, hint, general-note placeholder, send label, each working on
// the result of the one before. The token and the panel id are trusted (hex digits) and placed as
// they are; the five markup texts are escaped.
std::string fill_overlay(std::string page_template, const std::string& token,
                         const std::string& panel_id, const PanelTexts& texts);

const std::string& overlay_template();

// The page for one request.
std::string overlay_html(const std::string& token, const std::string& panel_id,
                         PanelLanguage language);

}  // namespace nirab::edit_server
