// Spanish tax identifiers as the tax agency composes them: which first
// characters exist, which check character each kind carries, and the written
// form of an identifier (the identifier itself, without marks or a country
// prefix).
#pragma once

#include <string>
#include <string_view>

namespace recognition {

// True when `id` (upper case, no marks) is a whole Spanish tax identifier
// with the right check character:
//  - DNI: 8 digits and the letter of their remainder by 23;
//  - K, L, M (Spaniards without a DNI, foreigners without a NIE): the letter
//    and 7 digits, with the DNI letter of those 7 digits;
//  - NIE: X, Y or Z (standing for 0, 1, 2 before the 7 digits) and the DNI
//    letter of the 8-digit number;
//  - entities: A-H, J, N, P, Q, R, S, U, V, W, 7 digits and the control
//    character of the digits. Spanish companies and other entities (A-H, J,
//    U, V) carry it as a digit; local and public bodies, religious bodies,
//    foreign entities and permanent establishments of non-residents (N, P,
//    Q, R, S, W) as a letter of "JABCDEFGHI". Only that form passes.
bool TaxIdPasses(std::string_view id);

// The identifier a written value stands for: upper case (Windows-1252),
// blanks and the marks ". - / , : ; ( )" removed, and a leading "ES" country
// prefix dropped when what follows has the shape of a Spanish identifier (9
// characters: a digit or one of the first letters above, 7 digits, the check
// character). A valid identifier comes back unchanged.
std::string NormalizedTaxId(std::string_view written);

}  // namespace recognition
