// Conversion tables and exact rational conversion for the unit converter.
#include "convert.h"

#include "apps/calculator/decimal.h"

namespace converter {

namespace {

// Keeps the unit tables and turns text typed in one unit into a finished line in another, using
// integers only. describe drives the work: parse_value reads the text into a raw six-decimal
// value, convert takes it through the base unit, and append builds the line in the caller's
// buffer. The first Error on the way stops the work and its message takes the place of the line.
// No state is kept between calls.
constexpr int64_t S = decimal::SCALE;

// Base: the metre.
constexpr Unit LENGTH[] = {
    {"mm", 1, 1000, 0},
    {"cm", 1, 100, 0},
    {"m", 1, 1, 0},
    {"km", 1000, 1, 0},
    {"inch", 127, 5000, 0},      // 0.0254 m
    {"foot", 381, 1250, 0},      // 0.3048 m
    {"mile", 201168, 125, 0},    // 1609.344 m
};
// Base: the gram.
constexpr Unit MASS[] = {
    {"g", 1, 1, 0},
    {"kg", 1000, 1, 0},
    {"ton", 1000000, 1, 0},             // metric tonne
    {"ounce", 45359237, 1600000, 0},    // 1/16 pound = 28.349523125 g
    {"pound", 45359237, 100000, 0},     // 453.59237 g
};
// Base: the kelvin.
constexpr Unit TEMPERATURE[] = {
    {"Celsius", 1, 1, 273150000},       // K = C + 273.15
    {"Fahrenheit", 5, 9, 459670000},    // K = (F + 459.67) * 5/9
    {"Kelvin", 1, 1, 0},
};
// Base: the bit.
constexpr Unit DATA[] = {
    {"bit", 1, 1, 0},
    {"byte", 8, 1, 0},
    {"KB", 8000, 1, 0},
    {"MB", 8000000, 1, 0},
    {"GB", 8000000000ULL, 1, 0},
    {"KiB", 8192, 1, 0},
    {"MiB", 8388608, 1, 0},
    {"GiB", 8589934592ULL, 1, 0},
};

constexpr Category CATEGORIES[CATEGORY_COUNT] = {
    {"Uzunluk", LENGTH, sizeof LENGTH / sizeof LENGTH[0], false},
    {"Kutle", MASS, sizeof MASS / sizeof MASS[0], false},
    {"Sicaklik", TEMPERATURE, sizeof TEMPERATURE / sizeof TEMPERATURE[0], true},
    {"Veri boyutu", DATA, sizeof DATA / sizeof DATA[0], false},
};

static_assert(S == 1000000, "the temperature offsets are written for six decimals");

// Euclid's algorithm: gcd(5000, 100) leaves remainder 0 at once and returns 100. The result is
// zero only if both arguments are, and no table entry has a zero numerator or denominator, so
// convert can divide by it.
uint64_t gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// out = a * b; false on overflow.
bool product(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

Error from_status(decimal::Status status) {
    return status == decimal::Status::ok ? Error::none
           : status == decimal::Status::overflow ? Error::overflow
                                                 : Error::invalid_number;
}

// `used` must be below `capacity`, since the NUL is written even when there is no room for text.
// Text that does not fit is cut, and the returned length lets calls be chained.
uint32_t append(char* out, uint32_t capacity, uint32_t used, const char* text) {
    while (*text != 0 && used + 1 < capacity) out[used++] = *text++;
    out[used] = 0;
    return used;
}

}  // namespace

const Category& category(uint32_t index) {
    return CATEGORIES[index < CATEGORY_COUNT ? index : CATEGORY_COUNT - 1];
}

Error parse_value(const char* text, int64_t& value) {
    if (text == nullptr) return Error::invalid_number;
    char digits[64];
    uint32_t length = 0;
    uint32_t i = 0;
    while (text[i] == ' ') ++i;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    for (; text[i] != 0 && text[i] != ' '; ++i) {
        if (length == sizeof digits) return Error::invalid_number;
        // The digits are passed on with a length and carry no NUL, so all 64 places can be used.
        // "1,5" becomes "1.5" and gives 1500000.
        digits[length++] = text[i] == ',' ? '.' : text[i];
    }
    while (text[i] == ' ') ++i;
    if (text[i] != 0) return Error::invalid_number;

    uint32_t used = 0;
    int64_t magnitude = 0;
    const decimal::Status status = decimal::parse_literal(digits, length, used, magnitude);
    if (status != decimal::Status::ok) return from_status(status);
    if (used != length) return Error::invalid_number;
    value = negative ? -magnitude : magnitude;
    return Error::none;
}

Conversion convert(const Category& group, uint32_t from, uint32_t to, int64_t value) {
    if (from >= group.count || to >= group.count) return {Error::invalid_number, 0, false};
    const Unit& source = group.units[from];
    const Unit& target = group.units[to];

    int64_t shifted = 0;
    // The offset goes on before scaling because it is expressed in the source unit. For 100
    // Celsius, 100000000 + 273150000 = 373150000.
    if (decimal::add(value, source.offset, shifted) != decimal::Status::ok) return {Error::overflow, 0, false};
    // The table fractions are positive, so the sign here is also the sign in the base unit. -300
    // Celsius gives -26850000 and is refused, while -273.15 gives 0 and passes.
    if (group.absolute && shifted < 0) return {Error::below_absolute_zero, 0, false};

    // value_in_target = shifted * (n_s * d_t) / (d_s * n_t) - offset_t
    uint64_t n_s = source.numerator;
    uint64_t d_s = source.denominator;
    uint64_t n_t = target.numerator;
    uint64_t d_t = target.denominator;
    // Common factors are removed across the two fractions before multiplying, which keeps the
    // products small. From inch to cm, 5000 and 100 shrink to 50 and 1, so the factor is 127/50
    // and 12000000 becomes 30480000.
    uint64_t g = gcd(n_s, n_t);
    n_s /= g;
    n_t /= g;
    g = gcd(d_s, d_t);
    d_s /= g;
    d_t /= g;
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    if (!product(n_s, d_t, numerator) || !product(d_s, n_t, denominator)) return {Error::overflow, 0, false};
    g = gcd(numerator, denominator);

    int64_t scaled = 0;
    bool exact = false;
    if (decimal::scale(shifted, numerator / g, denominator / g, scaled, &exact) != decimal::Status::ok)
        return {Error::overflow, 0, false};
    int64_t result = 0;
    // Taking off the target's offset is plain integer arithmetic, so `exact` from the scaling
    // still holds. 373150000 * 9/5 = 671670000, less 459670000, is 212 Fahrenheit.
    if (decimal::subtract(scaled, target.offset, result) != decimal::Status::ok) return {Error::overflow, 0, false};
    return {Error::none, result, exact};
}

Conversion describe(const Category& group, uint32_t from, uint32_t to, const char* text, char* out,
                    uint32_t capacity) {
    if (out == nullptr || capacity == 0) return {Error::invalid_number, 0, false};
    out[0] = 0;
    int64_t value = 0;
    const Error parsed = parse_value(text, value);
    Conversion conversion = parsed == Error::none ? convert(group, from, to, value) : Conversion{parsed, 0, false};
    if (conversion.error != Error::none) {
        append(out, capacity, 0, error_message(conversion.error));
        return conversion;
    }
    char number[decimal::TEXT_CAPACITY];
    // The value is printed from its parsed form, so the line shows the number that was converted,
    // after rounding to six decimals. convert has already checked both indices, so the unit names
    // can be looked up.
    decimal::format(value, number, sizeof number);
    uint32_t used = append(out, capacity, 0, number);
    used = append(out, capacity, used, " ");
    used = append(out, capacity, used, group.units[from].name);
    used = append(out, capacity, used, " = ");
    decimal::format(conversion.value, number, sizeof number);
    used = append(out, capacity, used, number);
    used = append(out, capacity, used, " ");
    append(out, capacity, used, group.units[to].name);
    return conversion;
}

const char* error_message(Error error) {
    switch (error) {
    case Error::invalid_number: return "Gecersiz sayi";
    case Error::overflow: return "Tasma hatasi";
    case Error::below_absolute_zero: return "Mutlak sifirin altinda";
    case Error::none: break;
    }
    return "";
}

}  // namespace converter
