#include "tools/session/SessionJson.h"

#include <set>
#include <vector>

namespace zemdo::velkor
{

namespace
{
    using Json = nlohmann::json;

    /** Builds the document from the parser's events, refusing what a session file may not hold as soon as it
        arrives, with the path of keys and indices that leads to it. */
    class StrictBuilder final : public Json::json_sax_t
    {
    public:
        bool null() override { return add (nullptr); }
        bool boolean (bool value) override { return add (value); }
        bool number_integer (number_integer_t value) override { return add (value); }
        bool number_unsigned (number_unsigned_t value) override { return add (value); }
        bool number_float (number_float_t value, const string_t&) override { return add (value); }
        bool string (string_t& value) override { return add (std::move (value)); }
        bool binary (binary_t&) override { return fail ("binary data, which JSON text cannot hold"); }

        bool start_object (std::size_t) override { return open (Json::object()); }
        bool start_array (std::size_t) override { return open (Json::array()); }
        bool end_object() override { return close(); }
        bool end_array() override { return close(); }

        bool key (string_t& name) override
        {
            auto& frame = frames.back();
            if (! frame.keys.insert (name).second)
            {
                frame.key = name;
                return fail ("given twice (each key once in an object)");
            }
            frame.key = std::move (name);
            return true;
        }

        bool parse_error (std::size_t, const std::string&, const nlohmann::json::exception& e) override
        {
            // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..." without its code,
            // and said as what was expected.
            std::string message = e.what();
            if (const auto end = message.find ("] ");
                message.rfind ("[json.exception", 0) == 0 && end != std::string::npos)
                message.erase (0, end + 2);
            return fail ("not JSON: " + message);
        }

        std::optional<Json> result() { return failed ? std::nullopt : std::optional<Json> (std::move (root)); }
        std::string path;
        std::string problem;

    private:
        struct Frame
        {
            Json* value;
            std::string key;            // in an object: the key whose value comes next
            std::set<std::string> keys; // in an object: the keys it has had
        };

        /** Where the next value goes: root, a key of the innermost object or the end of the innermost array. */
        Json* slot()
        {
            if (frames.empty())
                return &root;
            auto& container = *frames.back().value;
            if (container.is_object())
                return &container[frames.back().key];
            container.push_back (nullptr);
            return &container.back();
        }

        bool add (Json value)
        {
            *slot() = std::move (value);
            return true;
        }

        bool open (Json container)
        {
            if (static_cast<int> (frames.size()) >= deepestSessionNesting)
                return fail ("nested deeper than " + std::to_string (deepestSessionNesting)
                             + " levels of { } and [ ] (a session file needs three)");
            auto* value = slot();
            *value = std::move (container);
            frames.push_back ({ value, {}, {} });
            return true;
        }

        bool close()
        {
            frames.pop_back();
            return true;
        }

        /** The key path to where the parser is: "tracks[1].pan". */
        std::string currentPath() const
        {
            std::string at;
            for (std::size_t i = 0; i < frames.size(); ++i)
            {
                const auto& frame = frames[i];
                const bool innermost = i + 1 == frames.size();
                if (frame.value->is_object())
                {
                    if (frame.keys.empty())
                        continue;
                    if (! at.empty())
                        at += '.';
                    at += frame.key;
                }
                else
                {
                    // An array holds its open element already; the innermost one's next element is not in it yet.
                    const auto count = frame.value->size();
                    at += '[';
                    at += std::to_string (innermost ? count : count - 1);
                    at += ']';
                }
            }
            return at;
        }

        bool fail (const std::string& what)
        {
            if (! failed)
            {
                failed = true;
                path = currentPath();
                problem = what;
            }
            return false;
        }

        Json root;
        std::vector<Frame> frames;
        bool failed = false;
    };
} // namespace

std::optional<nlohmann::json> parseSessionJson (const void* text, std::size_t size, std::string& path,
                                                std::string& problem)
{
    const auto* begin = static_cast<const char*> (text);
    StrictBuilder builder;
    // Strict: the whole input is one value; anything after it is an error.
    const bool parsed = Json::sax_parse (begin, begin + size, &builder, nlohmann::json::input_format_t::json, true);
    auto document = builder.result();
    if (! parsed || ! document.has_value())
    {
        path = builder.path;
        problem = builder.problem.empty() ? std::string ("not JSON") : builder.problem;
        return std::nullopt;
    }
    return document;
}

} // namespace zemdo::velkor
