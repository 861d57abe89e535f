# Doxygen reads QvLib.h through this filter. The header stays plain C++ with
# "//" comments written for people; this turns its conventions into Doxygen's,
# one line out for every line in, so that line numbers still match the header:
#   - a banner (a rule, a title, a rule) opens a group named by the title, and
#     the comment right under it describes the group;
#   - a comment block heads the declarations below it up to the next blank
#     line (or the next comment): it documents each of them. A section's
#     opening comment does the same when no blank line follows it;
#   - a comment after a declaration on its line is that member's own brief
#     description; the heading block then becomes its details;
#   - the first comment of the file documents the file.
#   awk -f doxygen_filter.awk QvLib.h

function is_banner_rule(line) { return line ~ /^\/\/ ?-----+[ \t]*$/ }

function is_declaration(line) { return line ~ /^[A-Za-z_]/ }

function comment_text(line) {
    sub(/^\/\/ ?/, "", line)
    return line
}

# Characters Doxygen would take as commands, markup or links are escaped.
function escape(text,   out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (index("\\@%#&<>$", c) > 0) {
            out = out "\\" c
        } else if (c == ":" && substr(text, i + 1, 1) == ":") {
            out = out "\\::"
            i++
        } else if (c == "*" && substr(text, i + 1, 1) == "/") {
            out = out "* "
        } else {
            out = out c
        }
    }
    return out
}

function group_name(title,   name) {
    name = tolower(title)
    sub(/\(.*/, "", name)
    gsub(/[^a-z0-9]+/, "_", name)
    gsub(/^_+|_+$/, "", name)
    return name
}

# Where a code line's own comment starts, 0 when it has none.
function own_comment_at(line,   at) {
    at = index(line, "//")
    return (at > 1) ? at : 0
}

function code_part(line,   at) {
    at = own_comment_at(line)
    if (at == 0) return line
    line = substr(line, 1, at - 1)
    sub(/[ \t]+$/, "", line)
    return line
}

function own_comment(line) { return escape(comment_text(substr(line, own_comment_at(line)))) }

# A declaration that goes on past this line ("...)  // text" before an
# attribute): "///<" there would land on a parameter.
function continues(line) { return code_part(line) !~ /[;{]$/ }

# The text of block lines first ... last as one line, for a "/** */" prefix.
function joined(first, last,   i, text) {
    text = ""
    for (i = first; i <= last; i++) {
        text = text (text == "" ? "" : " ") escape(comment_text(block[i]))
    }
    return text
}

# Writes the comment block gathered so far, now that the line after it is known.
function flush_block(next_line,   i, attached, last, details) {
    if (block_lines == 0) return
    attached = is_declaration(next_line)
    run_doc = ""
    first_documented = 0
    if (block_lines >= 3 && is_banner_rule(block[1]) && is_banner_rule(block[3])) {
        print (in_group ? "/** @} */" : block[1])
        print "/** @defgroup " group_name(comment_text(block[2])) " " escape(comment_text(block[2]))
        for (i = 3; i <= block_lines; i++) {
            last = (i == block_lines) ? " */ /** @{ */" : ""
            print (i == 3 ? "" : escape(comment_text(block[i]))) last
        }
        in_group = 1
        if (attached && block_lines > 3) run_doc = joined(4, block_lines)
    } else if (!seen_block && !attached) {
        for (i = 1; i <= block_lines; i++) {
            print (i == 1 ? "/** " : " ") escape(comment_text(block[i])) (i == block_lines ? " @file */" : "")
        }
    } else if (attached) {
        details = own_comment_at(next_line) > 0 ? "@details " : ""
        for (i = 1; i <= block_lines; i++) print "/// " (i == 1 ? details : "") escape(comment_text(block[i]))
        run_doc = joined(1, block_lines)
        first_documented = 1
    } else {
        for (i = 1; i <= block_lines; i++) print block[i]
    }
    seen_block = 1
    block_lines = 0
}

function write_declaration(line,   prefix) {
    prefix = ""
    if (run_doc != "" && !first_documented) {
        prefix = "/** " (own_comment_at(line) > 0 ? "@details " : "") run_doc " */ "
    }
    first_documented = 0
    if (own_comment_at(line) == 0) {
        print prefix line
    } else if (continues(line)) {
        print prefix "/** " own_comment(line) " */ " code_part(line)
    } else {
        print prefix substr(line, 1, own_comment_at(line) - 1) "///< " own_comment(line)
    }
}

/^\/\// { block[++block_lines] = $0; next }

{
    flush_block($0)
    if ($0 ~ /^[ \t]*$/ || $0 ~ /^#/) {
        run_doc = ""
        print
    } else if (is_declaration($0)) {
        write_declaration($0)
    } else if (own_comment_at($0) > 0) {
        print substr($0, 1, own_comment_at($0) - 1) "///< " own_comment($0)
    } else {
        print
    }
}

END {
    flush_block("")
    if (in_group) print "/** @} */"
}
