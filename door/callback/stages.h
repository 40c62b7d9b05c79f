// The verification stages, for the run that chains them.
#pragma once

#include "door/callback/dial_back.h"
#include "door/callback/opening_question.h"
#include "door/callback/outcome.h"
#include "door/callback/password.h"
#include "door/callback/phone_entry.h"
#include "door/callback/screening.h"
#include "door/callback/upgrade.h"
