// Ratings of cryptographic algorithms.
#pragma once

// How far an algorithm can be trusted, from worst to best. A look-up with a minimum
// rating accepts every algorithm rated at least that value.
enum TQxSecurityState : int
{
    ssUnknown,
    ssBroken,
    ssObsolete,
    ssSecure,
    ssCertified
};
