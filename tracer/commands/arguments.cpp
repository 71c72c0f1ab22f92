#include "tracer/commands/arguments.h"

#include <climits>

int argument_int(const char* text) {
  if (!text) return 0;
  const char* p = text;
  // atoi's white space: space and \t \n \v \f \r.
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulated as a magnitude that stops growing once past INT_MAX + 1 (INT_MIN's magnitude).
  const long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
  if (negative) return magnitude >= kLimit ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}
