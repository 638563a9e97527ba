{ Arrays in variants: a variant holds a copy of the array assigned to it, a variant
  assigned to another variant or to a dynamic array is copied, and the element of an array
  in a variant is no variable of its own. Dynamic arrays themselves are shared. }
type
  TVariants = array of Variant;

function AsVariant(const A: TVariants): Variant;
begin
  Result := A;
end;

procedure ChangeCopy(X: Variant);
begin
  X[0] := 'changed';
end;

procedure SetTo(var X: Variant; const Y: Variant);
begin
  X := Y;
end;

procedure Main;
var
  A, B, C: TVariants;
  V, W: Variant;
begin
  SetLength(A, 2);
  A[0] := 'a';
  A[1] := 'b';
  V := A;
  A[0] := 'x';
  Print(V[0] + V[1] + ' ' + A[0] + A[1]);
  W := V;
  V[1] := 'y';
  Print(W[1] + V[1]);
  B := V;
  B[0] := 'z';
  Print(V[0] + B[0]);
  ChangeCopy(V);
  SetTo(V[0], 'lost');
  Print(V[0]);
  SetTo(V, 'kept');
  Print(V);
  V := AsVariant(A);
  A[1] := 'w';
  Print(V[1] + A[1]);
  C := A;
  C[1] := 'shared';
  Print(A[1]);
  A[0] := A;
  Print(A[0][0] + A[0][1]);
  A[0][1] := 'v';
  Print(A[0][1] + A[1]);
  A[1] := A[0];
  A[1][0] := 'u';
  Print(A[0][0] + A[1][0] + C[1][0]);
  SetTo(A[1][1], 'lost');
  Print(A[1][1]);
  SetLength(B, 1);
  B[0] := A;
  A[0] := B;
  Print(A[0][0][1][0] + B[0][0][0]);
  A[1] := A;
  A[1][1][0] := 't';
  Print(A[1][1][0] + A[1][0][0][1][0]);
end;
