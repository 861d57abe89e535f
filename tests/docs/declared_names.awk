# Lists what QvLib.h declares, one line each: its section's title, the kind
# (function, struct, typedef or constant) and the name, separated by tabs.
# Read on its own, apart from the documentation filter, so that it can check it.
#   awk -f declared_names.awk QvLib.h

function is_rule(line) { return line ~ /^\/\/ ?-----+[ \t]*$/ }

is_rule($0) && is_rule(before_last) && last ~ /^\/\// {
    section = last
    sub(/^\/\/ ?/, "", section)
}

/^struct [A-Za-z_]/ {
    name = $2
    sub(/[^A-Za-z0-9_].*/, "", name)
    print section "\tstruct\t" name
}

/^typedef / && match($0, /\(\*[A-Za-z_][A-Za-z0-9_]*\)/) {
    print section "\ttypedef\t" substr($0, RSTART + 2, RLENGTH - 3)
}

/^constexpr / {
    name = $0
    sub(/[ \t]*=.*/, "", name)
    sub(/.*[ \t]/, "", name)
    print section "\tconstant\t" name
}

/^[A-Za-z_]/ && !/^(struct|typedef|constexpr) / && /\(/ {
    name = $0
    sub(/\(.*/, "", name)
    sub(/.*[ \t*&]/, "", name)
    print section "\tfunction\t" name
}

{ before_last = last; last = $0 }
