{ Functions and procedures: parameters, results, recursion, nesting, forward declarations }
var
  Counter: Integer;

function Fib(N: Integer): Integer; forward;

procedure Swap(var A, B: Integer);
var
  T: Integer;
begin
  T := A; A := B; B := T;
end;

procedure AddTo(var S: string; const Part: string; Times: Integer = 2);
var
  I: Integer;
begin
  for I := 1 to Times do S := S + Part;
  Times := 0;
end;

function Fib(N: Integer): Integer;
begin
  if N < 2 then
    Result := N
  else
    Result := Fib(N - 1) + Fib(N - 2);
end;

function Fact(N: Int64): Int64;
begin
  if N <= 1 then
  begin
    Fact := 1;
    Exit;
  end;
  Fact := N * Fact(N - 1);
end;

function FirstDivisor(N: Integer): Integer;
var
  D: Integer;
begin
  for D := 2 to N do
    if N mod D = 0 then Exit(D);
  Result := -1;
end;

function SumOfSquares(N: Integer): Integer;
var
  Total: Integer;

  procedure AddSquare(X: Integer);
  begin
    Total := Total + X * X;
    Inc(Counter);
  end;

var
  I: Integer;
begin
  Total := 0;
  for I := 1 to N do AddSquare(I);
  Result := Total;
end;

function Ackermann(M, N: Integer): Integer;
begin
  if M = 0 then Result := N + 1
  else if N = 0 then Result := Ackermann(M - 1, 1)
  else Result := Ackermann(M - 1, Ackermann(M, N - 1));
end;

procedure Main;
var
  X, Y, N: Integer;
  S: string;
begin
  X := 1; Y := 2; Swap(X, Y);
  Print(IntToStr(X) + ' ' + IntToStr(Y));
  S := '>'; N := 3;
  AddTo(S, 'ab'); AddTo(S, 'c', N);
  Print(S + ' ' + IntToStr(N));
  Print(IntToStr(Fib(20)) + ' ' + IntToStr(Fact(20)) + ' ' + IntToStr(FirstDivisor(91)) + ' ' + IntToStr(FirstDivisor(1)));
  Counter := 0;
  Print(IntToStr(SumOfSquares(10)) + ' ' + IntToStr(Counter));
  Print(IntToStr(Ackermann(2, 3)));
end;
