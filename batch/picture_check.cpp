/*
 * Decides whether a string is an SVG picture made only of what the plots draw, with a strict
 * reader of its own in place of an XML parser. One forward pass over the bytes hands each '<' to
 * markup() and the rest to text(); both look at the stack of open elements and at the tables of
 * contents and attributes. What is not listed is refused, so a plot that gains an element, an
 * attribute or a value character needs it added here. The first refusal ends the pass and leaves
 * its reason and byte offset with the caller.
 */
#include "batch/picture_check.h"

#include <cstring>
#include <vector>

#include "batch/text_escape.h"

namespace {

constexpr std::size_t kDeepest = 16;  // elements within elements; the plots nest four deep

// The values index kElementNames and kContent and number the bits of the masks, so all three lists
// keep the same order. kNoElement stays last: it is the count of real elements as well as the
// answer for an unknown name.
enum Element { kSvg, kG, kRect, kLine, kPath, kText, kTitle, kNoElement };

const char* const kElementNames[] = {"svg", "g", "rect", "line", "path", "text", "title"};

// What each element may hold: a mask of the elements, and whether text.
struct Content {
    unsigned children;
    bool text;
};

// For example kRect is 2, so its bit is 4. kShapes is bits 1 to 5, or 62: it leaves out svg, so no
// picture nests in another.
constexpr unsigned bit(Element e) { return 1u << e; }
constexpr unsigned kShapes = bit(kG) | bit(kRect) | bit(kLine) | bit(kPath) | bit(kText);

const Content kContent[] = {
    {kShapes | bit(kTitle), false},  // svg: the map of level differences' title
    {kShapes, false},      // g
    {bit(kTitle), false},  // rect: a bar's title
    {0, false},            // line
    {0, false},            // path
    {0, true},             // text
    {0, true},             // title
};

// Every attribute the plots write, on any element but the root's xmlns.
const char* const kAttributes[] = {
    "class", "d", "fill", "fill-opacity", "font-family", "font-size", "font-weight", "height", "rx", "stroke",
    "stroke-dasharray", "stroke-linejoin", "stroke-width", "text-anchor", "transform", "viewBox", "width", "x",
    "y", "x1", "y1", "x2", "y2", "data-bin", "data-block", "data-drop", "data-exceeded", "data-last-drop",
    "data-outcome", "data-scores", "data-seconds", "data-share", "data-unit", "data-value",
    // the map of level differences
    "data-band-hz", "data-channel", "data-columns", "data-from-s", "data-step", "data-to-s", "data-windows",
    "data-windows-per-column"};

constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A value's character as the plots write values: numbers, colours,
// classes, path data, lengths in percent.
bool is_value_character(char c)
{
    // Neither '&' nor a tab or line break is in the set, so an accepted value reads the same
    // before and after XML's unescaping and blank handling.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '#' ||
           c == '.' || c == ',' || c == '%' || c == '+' || c == '-' || c == '_';
}

// translate(...) and rotate(...) of numbers, separated by spaces.
bool is_transform(const std::string& value)
{
    // "translate(10 -5) rotate(90)" goes round twice: the name with its parenthesis is matched,
    // the run of digits, blanks, '.' and '-' is skipped up to ')', then the blanks before the next
    // function. "translate(10,5)" is refused at the comma.
    std::size_t at = 0;
    while (at < value.size()) {
        bool known = false;
        for (const char* function : {"translate(", "rotate("}) {
            const std::size_t n = std::strlen(function);
            if (value.compare(at, n, function) == 0) {
                at += n;
                known = true;
                break;
            }
        }
        if (!known) {
            return false;
        }
        while (at < value.size() && ((value[at] >= '0' && value[at] <= '9') || value[at] == ' ' ||
                                     value[at] == '.' || value[at] == '-')) {
            ++at;
        }
        if (at >= value.size() || value[at] != ')') {
            return false;
        }
        ++at;
        while (at < value.size() && value[at] == ' ') {
            ++at;
        }
    }
    return !value.empty();
}

class PictureReader {
public:
    PictureReader(const std::string& svg, std::string* why) : s_(svg), why_(why) {}

    bool read()
    {
        // Nothing may come before the root, not even a blank or an XML declaration. The position
        // stays at 0, so markup() reads the whole name again and refuses "<svgx".
        if (s_.compare(0, 4, "<svg") != 0) {
            return fail("not an <svg> element");
        }
        bool had_root = false;
        // Both calls move forward or fail, so the loop ends: markup() steps over its '<', and
        // text() is called only on another character.
        while (at_ < s_.size()) {
            if (s_[at_] == '<') {
                if (!markup(&had_root)) {
                    return false;
                }
            } else if (!text()) {
                return false;
            }
        }
        if (!open_.empty()) {
            return fail("cut short: <" + std::string(kElementNames[open_.back()]) + "> is not closed");
        }
        return true;
    }

private:
    // Returns false so that callers can report and leave in one statement. The offset is where the
    // reader stands, which for a refused element is just after its name.
    bool fail(const std::string& what)
    {
        *why_ = what + " (at byte " + std::to_string(at_) + ")";
        return false;
    }

    // Character data up to the next '<': blanks outside text and title;
    // inside them valid UTF-8, no control character but tab and line
    // breaks, '&' only as one of XML's five entities, no '>'.
    bool text()
    {
        const bool text_allowed = !open_.empty() && kContent[open_.back()].text;
        while (at_ < s_.size() && s_[at_] != '<') {
            // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control
            // characters below 0x20.
            const unsigned char c = static_cast<unsigned char>(s_[at_]);
            if (!text_allowed) {
                if (!is_blank(s_[at_])) {
                    return fail(open_.empty() ? "text outside the picture" : "text outside a text element");
                }
                ++at_;
                continue;
            }
            if (c == '&') {
                bool known = false;
                for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
                    const std::size_t n = std::strlen(entity);
                    if (s_.compare(at_, n, entity) == 0) {
                        at_ += n;
                        known = true;
                        break;
                    }
                }
                if (!known) {
                    return fail("a reference other than &amp;, &lt;, &gt;, &quot; and &apos;");
                }
                continue;
            }
            if (c == '>') {
                return fail("'>' in a text");
            }
            if ((c < 0x20 && !is_blank(s_[at_])) || c == 0x7f) {
                return fail("a control character in a text");
            }
            // Length 0 stands for a malformed sequence; refusing it also keeps the loop from
            // standing still.
            const std::size_t length = utf8_sequence_length(s_, at_);
            if (length == 0) {
                return fail("a text that is not valid UTF-8");
            }
            const unsigned code = code_point_at(s_, at_, length);
            if (code == 0xfffe || code == 0xffff) {
                return fail("a character XML does not allow");
            }
            at_ += length;
        }
        return true;
    }

    void skip_blanks()
    {
        while (at_ < s_.size() && is_blank(s_[at_])) {
            ++at_;
        }
    }

    Element element_named(const std::string& name) const
    {
        for (int e = 0; e < kNoElement; ++e) {
            if (name == kElementNames[e]) {
                return static_cast<Element>(e);
            }
        }
        return kNoElement;
    }

    // May return an empty string, which the callers refuse: "<!--" and "<?xml" give one, as '!'
    // and '?' are not name characters. A ':' ends a name, so "xlink:href" is read as "xlink" and
    // then refused for want of '='.
    std::string name()
    {
        const std::size_t start = at_;
        while (at_ < s_.size() && is_name_character(s_[at_])) {
            ++at_;
        }
        return s_.substr(start, at_ - start);
    }

    // Reads one start, end or empty tag, from its '<' to just past its '>'.
    bool markup(bool* had_root)
    {
        ++at_;  // '<'
        if (at_ < s_.size() && s_[at_] == '/') {
            ++at_;
            const std::string closed = name();
            skip_blanks();
            // The end tag must name the innermost open element, so "</g>" while a text is open is
            // refused. The empty stack is tested first because back() needs an element.
            if (open_.empty() || closed != kElementNames[open_.back()] || at_ >= s_.size() || s_[at_] != '>') {
                return fail("an end tag that closes no open element");
            }
            ++at_;
            open_.pop_back();
            return true;
        }
        const std::string tag = name();
        const Element element = element_named(tag);
        if (tag.empty()) {
            return fail("markup other than elements (a comment, CDATA, a declaration or an instruction)");
        }
        if (element == kNoElement) {
            return fail("the element <" + tag + ">, which the plots do not draw");
        }
        // With nothing open only a first svg will do. Otherwise the parent's mask decides: a title
        // in a rect gives 64 & 64 and passes, a rect in a text gives 0 & 4 and is refused.
        if (open_.empty() ? (*had_root || element != kSvg) : (kContent[open_.back()].children & bit(element)) == 0) {
            return fail(open_.empty() ? "more than one root element"
                                      : "<" + tag + "> inside <" + kElementNames[open_.back()] + ">");
        }
        // The root counts, so at most 16 elements are open at once; an empty element inside the
        // sixteenth is refused too.
        if (open_.size() >= kDeepest) {
            return fail("elements nested too deep");
        }
        std::vector<std::string> seen;
        bool has_namespace = false;
        for (;;) {
            // Tells whether a blank stood before the attribute: in x="1"y="2" the position has not
            // moved when y is reached. The end of the tag is tested first, as it needs no blank.
            const std::size_t before = at_;
            skip_blanks();
            if (at_ >= s_.size()) {
                return fail("cut short in <" + tag + ">");
            }
            if (s_[at_] == '>' || (s_[at_] == '/' && at_ + 1 < s_.size() && s_[at_ + 1] == '>')) {
                break;
            }
            if (at_ == before) {
                return fail("an attribute of <" + tag + "> not after a blank");
            }
            const std::string attribute = name();
            // Stricter than XML, which also allows blanks around '=' and single quotes.
            if (attribute.empty() || at_ >= s_.size() || s_[at_] != '=' || at_ + 1 >= s_.size() ||
                s_[at_ + 1] != '"') {
                return fail("an attribute of <" + tag + "> not written as name=\"value\"");
            }
            // XML forbids a repeated attribute, while an HTML parser keeps the first, so the two
            // could show different pictures.
            for (const std::string& earlier : seen) {
                if (earlier == attribute) {
                    return fail("the attribute " + attribute + " twice");
                }
            }
            seen.push_back(attribute);
            at_ += 2;
            const std::size_t close = s_.find('"', at_);
            if (close == std::string::npos) {
                return fail("cut short in an attribute's value");
            }
            const std::string value = s_.substr(at_, close - at_);
            // The namespace holds ':' and '/', which the value check refuses, so it is compared
            // whole. On an inner element xmlns falls through to the list, which lacks it.
            if (attribute == "xmlns" && open_.empty()) {
                if (value != kSvgNamespace) {
                    return fail("a namespace other than SVG's");
                }
                has_namespace = true;
            } else {
                bool known = false;
                for (const char* a : kAttributes) {
                    known = known || attribute == a;
                }
                if (!known) {
                    return fail("the attribute " + attribute + ", which the plots do not write");
                }
                if (attribute == "transform" ? !is_transform(value) : !all_value_characters(value)) {
                    return fail("the value of " + attribute + " holds what the plots do not write");
                }
            }
            at_ = close + 1;
        }
        // This and the next test come before the push below, since an empty stack is what marks
        // this tag as the root.
        if (open_.empty() && !has_namespace) {
            return fail("an <svg> without the SVG namespace");
        }
        if (open_.empty()) {
            *had_root = true;
        }
        // The loop stopped at '/' only with '>' after it, so two bytes are skipped. An empty
        // element is never pushed and so needs no end tag.
        if (s_[at_] == '/') {
            at_ += 2;  // an empty element
        } else {
            ++at_;
            open_.push_back(element);
        }
        return true;
    }

    // An empty value passes, unlike an empty transform.
    static bool all_value_characters(const std::string& value)
    {
        for (const char c : value) {
            if (!is_value_character(c)) {
                return false;
            }
        }
        return true;
    }

    // A reference, not a copy: the picture must outlive the reader.
    const std::string& s_;
    std::string* why_;
    std::size_t at_ = 0;
    std::vector<Element> open_;
};

}  // namespace

bool is_plain_picture(const std::string& svg, std::string* why)
{
    // A result without this picture is accepted; `why` is written only on a refusal.
    if (svg.empty()) {
        return true;
    }
    PictureReader reader(svg, why);
    return reader.read();
}
